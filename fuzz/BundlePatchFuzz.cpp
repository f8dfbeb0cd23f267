// The patch applier on hostile patches, against a fixed old bundle: a first
// byte of 0 takes the rest as a whole patch file; 1 puts the rest behind a
// well-formed header, as the patch's zstd frame (hostile window sizes,
// dictionary mismatches); others also declare an image size of their own. The applier either
// refuses with PackageFormatError or returns exactly the target bundle.

#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/assets/format/BundlePatch.h"
#include "platform/assets/format/Sha256.h"

namespace {

using manna::assets::BundleReader;

std::string Text(const char* word, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += word;
    return out;
}

void Store(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string base = BundleReader::Write(
        {{"a.txt", Text("hello world ", 200)}, {"b.txt", Text("base ", 50)}}, {3});
    static const std::string next = BundleReader::Write(
        {{"a.txt", Text("hello world ", 199) + "hello there "}, {"b.txt", Text("base ", 50)}}, {3});
    static const manna::assets::BundlePatchTarget target{"next.bundle", next.size(),
                                                         manna::assets::Sha256::HexOf(next)};
    static const uint64_t imageSize = manna::assets::RawBundleImage(next, "next").size();
    if (size < 1)
        return 0;
    std::string patch;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] == 0) {
        patch = rest;
    } else {
        patch.assign("MANNAPCH", 8);
        Store(patch, 1, 4);
        Store(patch, ZSTD_versionNumber(), 4);
        Store(patch, 3, 4);
        Store(patch, 50, 4);
        Store(patch, 64, 8);
        // 1: the image size the frame must fill; others: a size it may not.
        Store(patch, data[0] == 1 ? imageSize : uint64_t{data[0]} << 8, 8);
        patch += rest;
    }
    try {
        if (manna::assets::ApplyBundlePatch(base, patch, target) != next)
            std::abort();
    } catch (const manna::assets::PackageFormatError&) {
    }
    return 0;
}

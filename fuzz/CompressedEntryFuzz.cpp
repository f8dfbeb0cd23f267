// A compressed bundle entry on hostile frames: the input's first 4 bytes are
// the size the entry table declares (at most 1 MiB), the rest the entry's
// zstd frame. The reader either refuses the bundle or the read with
// PackageFormatError, or hands back exactly the declared size; it never
// writes past that buffer, whatever size or window the frame claims.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/assets/format/BundleReader.h"

namespace {

void Store(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using manna::assets::BundleReader;
    if (size < 4)
        return 0;
    const uint64_t declared = (data[0] | (uint64_t{data[1]} << 8) | (uint64_t{data[2]} << 16) |
                               (uint64_t{data[3]} << 24)) &
                              ((uint64_t{1} << 20) - 1);
    const std::string frame(reinterpret_cast<const char*>(data) + 4, size - 4);
    // A bundle of format 2 holding one zstd entry "e".
    std::string bundle("MANNABDL", 8);
    Store(bundle, 2, 4);
    Store(bundle, 1, 4);
    Store(bundle, 24 + 27 + 1, 8);
    Store(bundle, 24 + 27 + 1, 8);
    Store(bundle, frame.size(), 8);
    Store(bundle, declared, 8);
    Store(bundle, 1, 1);
    Store(bundle, 1, 2);
    bundle += 'e';
    bundle += frame;
    try {
        const auto reader =
            BundleReader::FromBytes(std::make_shared<const std::string>(bundle), "fuzz.bundle");
        if (reader->Read("e")->size() != declared)
            std::abort();
    } catch (const manna::assets::PackageFormatError&) {
    }
    return 0;
}

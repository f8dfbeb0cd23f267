// The manifest parse that splits a long asset list over several threads,
// against the one-thread parse of the same bytes: both give the same manifest
// or the same error. Each input line is the text of an asset object, "$"
// standing for the asset's index; the lines repeat, in turn, until the
// manifest is long enough to be split.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/format/Manifest.h"

namespace {

constexpr size_t kSplitBytes = size_t{1} << 20;  // the parse splits from here
constexpr size_t kSplitAssets = 4 * 1024;        // and with this many assets
constexpr size_t kLines = 16, kLineBytes = 256;

std::string MakeManifest(std::string_view input) {
    std::vector<std::string_view> lines;
    while (!input.empty() && lines.size() < kLines) {
        const size_t end = input.find('\n');
        lines.push_back(input.substr(0, std::min({end, input.size(), kLineBytes})));
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }
    if (lines.empty())
        lines.push_back("{\"address\": \"a/$\", \"bundle\": 0, \"kind\": \"text\"}");
    std::string out =
        "{\"formatVersion\": 2, \"package\": \"P\", \"version\": \"1.0.0\", \"sequence\": 1, "
        "\"expires\": \"2100-01-01T00:00:00Z\", \"bundles\": "
        "[{\"name\": \"b\", \"file\": \"b.bundle\", \"size\": 1, \"sha256\": \"" +
        std::string(64, 'a') + "\"}], \"assets\": [";
    for (size_t i = 0; out.size() < kSplitBytes || i < kSplitAssets; ++i) {
        if (i > 0)
            out += ",\n";
        for (char c : lines[i % lines.size()])
            out += c == '$' ? std::to_string(i) : std::string(1, c);
    }
    out += "]}";
    return out;
}

// The split parse reads the bytes in place, with the padding after them.
std::string Outcome(const std::string& padded, size_t size, bool split) {
    using manna::assets::Manifest;
    const std::string_view bytes(padded.data(), size);
    try {
        return (split ? Manifest::ParseExpected(bytes, "", "", padded.size() - size)
                      : Manifest::Parse(bytes))
            .Serialize();
    } catch (const manna::assets::PackageFormatError& e) {
        return split ? e.what() : std::string("Failed to load manifest 'manifest': ") + e.what();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes =
        MakeManifest(std::string_view(reinterpret_cast<const char*>(data), size)) +
        std::string(manna::assets::Manifest::kParsePadding, ' ');
    const size_t length = bytes.size() - manna::assets::Manifest::kParsePadding;
    if (Outcome(bytes, length, true) != Outcome(bytes, length, false))
        std::abort();
    return 0;
}

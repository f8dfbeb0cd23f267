// The Range header the package server reads, on arbitrary bytes (the first
// eight give the file's size): a partial answer always lies inside the file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/assets/tools/PackageServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using manna::assets::ByteRange;
    uint64_t fileSize = 0;
    if (size >= sizeof fileSize) {
        std::memcpy(&fileSize, data, sizeof fileSize);
        data += sizeof fileSize;
        size -= sizeof fileSize;
    }
    const auto range = manna::assets::ParseRangeHeader(
        std::string_view(reinterpret_cast<const char*>(data), size), fileSize);
    if (range.kind == ByteRange::Kind::Partial &&
        (range.first > range.last || range.last >= fileSize))
        std::abort();
    return 0;
}

// The version file on arbitrary bytes: it yields a version that passes the
// version rule and whose own file reads back the same, or PackageFormatError.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/assets/format/PackageVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace manna::assets;
    try {
        const std::string version =
            ParseVersionFile(std::string_view(reinterpret_cast<const char*>(data), size));
        if (CheckVersion(version) || ParseVersionFile(VersionFileText(version)) != version)
            std::abort();
    } catch (const PackageFormatError&) {
    }
    return 0;
}

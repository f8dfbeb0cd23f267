#include "platform/assets/cache/DiskSpace.h"

#include <sys/statvfs.h>

#include <system_error>

namespace manna::assets {

std::optional<uint64_t> DiskSpace::FreeBytes(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path probe = std::filesystem::absolute(path, ec);
    if (ec)
        return std::nullopt;
    // The cache folder may not exist yet: ask the file system it will live on.
    while (!probe.empty() && !std::filesystem::exists(probe, ec)) {
        if (probe == probe.parent_path())
            return std::nullopt;
        probe = probe.parent_path();
    }
    struct statvfs info {};
    if (statvfs(probe.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

}  // namespace manna::assets

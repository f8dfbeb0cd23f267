#pragma once
// Free space of the file system that holds a path, as the downloader checks it
// before it starts. Any thread.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace manna::assets {

class DiskSpace {
public:
    DiskSpace() = delete;
    // Bytes an unprivileged process may still write there; none when the file
    // system cannot be queried (the nearest existing parent folder is asked).
    static std::optional<uint64_t> FreeBytes(const std::filesystem::path& path);
};

}  // namespace manna::assets

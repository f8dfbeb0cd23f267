#include "platform/assets/cache/CacheFile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/assets/cache/Cache.h"

namespace manna::assets {

namespace fs = std::filesystem;

int OpenCacheFile(const fs::path& path, int flags, int mode) {
    // Non-blocking for the open alone: opening a planted FIFO would otherwise
    // wait for a writer for ever.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return -1;
        if (error == ELOOP)
            throw CacheError(
                fmt::format("'{}' is a symbolic link, not a cache file", path.string()));
        throw CacheError(fmt::format("cannot open '{}': {}", path.string(), std::strerror(error)));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw CacheError(fmt::format("'{}' is not a regular file", path.string()));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void IgnoreFileSizeSignal() {
    static const bool ignored = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    (void)ignored;
}

bool RemoveIfNotRegularFile(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return false;
    if (::unlink(path.c_str()) != 0)
        throw CacheError(fmt::format("'{}' is not a regular file and cannot be removed: {}",
                                     path.string(), std::strerror(errno)));
    return true;
}

void RequireCacheFolder(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return;
        if (!S_ISLNK(info.st_mode) || ::unlink(path.c_str()) != 0)
            throw CacheError(fmt::format("'{}' is not a folder", path.string()));
    }
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        throw CacheError(
            fmt::format("cannot create the folder '{}': {}", path.string(), std::strerror(errno)));
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw CacheError(fmt::format("'{}' is not a folder", path.string()));
}

void WriteCacheFileBytes(int fd, std::string_view bytes, const fs::path& path) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw CacheError(
                fmt::format("Failed to write '{}': {}", path.string(), std::strerror(errno)));
        done += static_cast<size_t>(n);
    }
}

}  // namespace manna::assets

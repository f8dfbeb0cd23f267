#include "platform/assets/cache/CacheLock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/assets/cache/Cache.h"
#include "platform/assets/cache/CacheFile.h"

namespace manna::assets {

namespace fs = std::filesystem;

namespace {

// The locks this process holds, by the folder's device and inode: flock
// conflicts between two descriptors of one process too, so every Cache of a
// folder shares one. Counted under the mutex, so a lock being released is
// never mistaken for another process's.
struct HeldLock {
    int fd = -1;
    int users = 0;
};
std::mutex& HeldMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<std::pair<uint64_t, uint64_t>, HeldLock>& Held() {
    static std::map<std::pair<uint64_t, uint64_t>, HeldLock> held;
    return held;
}

std::string HolderText(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    std::string pid = n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' '))
        pid.pop_back();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
        return "another process";
    return fmt::format("another process (pid {})", pid);
}

}  // namespace

std::shared_ptr<CacheLock> CacheLock::Acquire(const fs::path& folder) {
    const auto fail = [&](const std::string& why) {
        return CacheError(fmt::format("Failed to open cache '{}': {}", folder.string(), why));
    };
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        throw fail(std::strerror(errno));
    const std::pair<uint64_t, uint64_t> key(info.st_dev, info.st_ino);
    std::lock_guard guard(HeldMutex());
    if (auto it = Held().find(key); it != Held().end()) {
        ++it->second.users;
        return std::shared_ptr<CacheLock>(new CacheLock(key));
    }
    int fd = -1;
    try {
        fd = OpenCacheFile(folder / "lock", O_RDWR | O_CREAT);
    } catch (const CacheError& e) {
        throw fail(e.what());
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        const std::string holder = HolderText(fd);
        ::close(fd);
        if (error == EWOULDBLOCK)
            throw fail(fmt::format("{} is using it", holder));
        throw fail(fmt::format("cannot lock it: {}", std::strerror(error)));
    }
    // The holder's process id, for the refusal line of the next process.
    const std::string pid = fmt::format("{}\n", ::getpid());
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // Only the refusal text of a later process misses it.
    }
    Held()[key] = HeldLock{fd, 1};
    return std::shared_ptr<CacheLock>(new CacheLock(key));
}

CacheLock::~CacheLock() {
    std::lock_guard guard(HeldMutex());
    auto it = Held().find(key_);
    if (it == Held().end() || --it->second.users > 0)
        return;
    ::close(it->second.fd);
    Held().erase(it);
}

}  // namespace manna::assets

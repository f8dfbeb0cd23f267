#pragma once
// One process per cache: an advisory lock (flock) on "<folder>/lock", taken
// when a Cache of the folder is opened and held while any Cache of it lives in
// this process. A second process opening the folder is refused with a line
// naming the holder, so two processes never rename each other's partials,
// fight over the database, or delete each other's temporary files. The lock
// goes with the process, so a killed holder leaves nothing to clean up by hand.
// Any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>

namespace manna::assets {

class CacheLock {
public:
    // The lock of folder: this process's own when it holds it already, taken
    // otherwise. CacheError "Failed to open cache 'F': another process (pid N)
    // is using it" when another process holds it.
    static std::shared_ptr<CacheLock> Acquire(const std::filesystem::path& folder);

    ~CacheLock();
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;

private:
    explicit CacheLock(std::pair<uint64_t, uint64_t> key) : key_(key) {}
    std::pair<uint64_t, uint64_t> key_;  // the folder's device and inode
};

}  // namespace manna::assets

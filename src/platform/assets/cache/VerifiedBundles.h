#pragma once
// What the cache's bundles looked like when they were last hashed and found
// to be the manifest's: per SHA-256 the file's identity (device, inode, size,
// modification and change times). A warm boot that finds a bundle with the
// identity it was verified with does not hash it again; anything that changed
// (rewritten in place, which moves the change time no process can set back;
// replaced, which changes the inode) is hashed again before use. Kept in
// `<cache>/verified`, written through a temporary file and a rename; a record
// that is missing, damaged or too large is treated as empty, so the worst a
// bad one costs is the hashing it would have saved. Thread-safe.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace manna::assets {

struct FileIdentity {
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modifiedNs = 0, changedNs = 0;
    bool operator==(const FileIdentity&) const = default;

    static FileIdentity Of(const struct stat& st);
};

class VerifiedBundles {
public:
    explicit VerifiedBundles(std::filesystem::path file);

    // Whether the bundle was verified with exactly this identity. Reads the
    // record at the first call.
    bool Matches(const std::string& sha256, const FileIdentity& identity);
    // Notes a bundle just verified (or matched) in this run.
    void Note(const std::string& sha256, const FileIdentity& identity);
    // Forgets a bundle that failed a check or left the cache.
    void Forget(const std::string& sha256);

    // Writes what this run verified or matched, when it differs from what
    // was read. Entries of bundles this run never looked at are dropped.
    // Any thread; errors are logged, never thrown.
    void Save();

    // The record's file name inside the cache folder.
    static constexpr std::string_view kFileName = "verified";
    // Larger records are not read (a million bundles fit).
    static constexpr size_t kMaxBytes = 128u << 20;

private:
    void LoadOnce();  // with mutex_ held

    std::filesystem::path file_;
    std::mutex mutex_;
    bool loaded_ = false;
    bool changed_ = false;
    std::unordered_map<std::string, FileIdentity> recorded_;  // as read
    std::unordered_map<std::string, FileIdentity> seen_;      // this run
};

}  // namespace manna::assets

#pragma once
// One package's local cache on disk:
//
//   <folder>/bundles/<sha256>.bundle   verified bundles, named by content hash
//   <folder>/partial/<sha256>.part     downloads in progress, named by the
//                                      hash they are expected to have
//   <folder>/manifests/<file>          stored manifests and signatures
//   <folder>/active                    the active record (version, manifest)
//   <folder>/sequence                  the highest manifest sequence accepted
//                                      (and its version): never goes down
//
// Nothing enters bundles/ before its size and SHA-256 were checked, and every
// switch (bundle, manifest, active record) is a rename; a process killed at
// any moment leaves the previous state whole, and no unverified byte is ever
// served from here. The records that switch state (manifest, signature, active
// record) are also made durable: temporary file, fsync, rename, fsync of the
// folder. Downloaded bundles are not synced: one a power loss damaged fails
// the resource module's check before use and is fetched again.
// Every file is opened without following links and used only when it is a
// regular file (CacheFile.h); a link planted for a subfolder is replaced.
// A Cache is a small value (its folder and a share of the folder's lock);
// copies name the same cache. Any thread; one process per cache folder, held
// by an advisory lock (CacheLock.h).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/assets/trust/RollbackGuard.h"

namespace manna::assets {

class CacheLock;

class CacheError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The active manifest and the saved local version, switched together.
struct ActiveRecord {
    std::string version;
    std::string manifestFile;

    // The record file's text; CacheError "Failed to read the active record
    // '<path>': <why>" when it is no such record.
    static ActiveRecord Parse(std::string_view text, const std::string& path);
};

struct CleanupResult {
    int32_t bundlesRemoved = 0;
    int32_t partialsRemoved = 0;
    int32_t manifestsRemoved = 0;
    int64_t bytesFreed = 0;
};

class Cache {
public:
    // SHA-256 as 64 lowercase hex digits.
    static std::string Sha256Hex(std::string_view bytes);
    // The hash of a file's first `length` bytes (all of it when length < 0);
    // CacheError when it cannot be read.
    static std::string Sha256OfFile(const std::filesystem::path& path, int64_t length = -1);

    // Where the leftovers in bundles/ (a folder of thousands of entries in a
    // large package) are removed: by the constructor, or by the caller, who
    // calls RemoveBundleLeftovers before anything reads or writes bundles/.
    enum class BundleLeftovers { RemoveNow, CallerRemoves };

    // Opens (creating the folders of) the cache and takes its lock; CacheError
    // when it cannot, or when another process holds it. Leftover temporary
    // files of an interrupted switch are removed.
    explicit Cache(std::filesystem::path folder,
                   BundleLeftovers bundleLeftovers = BundleLeftovers::RemoveNow);
    // Removes the temporary files an interrupted bundle store of another
    // process left in bundles/. Any thread; the lock makes this process the
    // only one that uses the cache.
    void RemoveBundleLeftovers() const;

    const std::filesystem::path& folder() const { return folder_; }

    // 64 lowercase hex digits: the only names the cache builds paths from.
    static bool IsValidHash(std::string_view sha256);
    // A plain file name: not empty, not "." or "..", no path separator, no NUL.
    static bool IsValidFileName(std::string_view name);

    // --- bundles (hashes must be valid; CacheError otherwise) ---
    // Present in bundles/ with that size.
    bool HasBundle(const std::string& sha256, int64_t size) const;
    std::filesystem::path BundlePath(const std::string& sha256) const;
    std::filesystem::path PartialPath(const std::string& sha256) const;
    // Stores bytes held in memory; CacheError when size or hash do not match.
    void StoreBundle(const std::string& sha256, std::string_view bytes) const;
    // Renames a partial the caller has verified into bundles/. Not synced: a
    // killed process loses nothing, and a bundle damaged by a power loss fails
    // its check before first use and is fetched again. With verifiedFd (the
    // descriptor the bytes were written and hashed through), refuses a partial
    // that is no longer that file.
    void MovePartialIntoPlace(const std::string& sha256, int verifiedFd = -1) const;
    // Re-reads a stored bundle and checks its size and hash.
    bool VerifyBundle(const std::string& sha256, int64_t size) const;
    // Removes a stored bundle (one that failed its check), so that it counts
    // as missing and is fetched again. False when there was none.
    bool RemoveBundle(const std::string& sha256) const;
    // How often bundles entered or left any cache of this process (stored,
    // moved into place, removed, cleaned up): what a look at a cache found
    // before may no longer hold when it changed.
    static uint64_t BundleChangeCount();

    // --- manifests (file names must be plain; CacheError otherwise) ---
    void StoreManifest(const std::string& fileName, std::string_view bytes) const;
    std::optional<std::string> ReadManifest(const std::string& fileName) const;

    // --- active record ---
    // None when no version was ever saved; CacheError when the record is unreadable
    // or malformed (the record is left as it is).
    std::optional<ActiveRecord> LoadActive() const;
    void SaveActive(const ActiveRecord& record) const;

    // --- rollback protection ---
    // None when nothing was accepted yet; CacheError when the record is
    // unreadable or malformed.
    std::optional<AcceptedSequence> LoadAcceptedSequence() const;
    // Durable (like the active record) before it returns.
    void SaveAcceptedSequence(const AcceptedSequence& accepted) const;

    // Removes bundles and partials whose hash is not kept, and manifests (with
    // their ".sig") not kept; the active record's manifest is always kept.
    CleanupResult CleanUp(const std::set<std::string>& keptBundleHashes,
                          const std::set<std::string>& keptManifestFiles) const;

    // Writes bytes to path through a temporary file, fsync and rename, then
    // fsyncs the folder. CacheError naming the path on failure.
    static void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

private:
    void RequireHash(const std::string& sha256) const;
    std::filesystem::path folder_;
    std::shared_ptr<CacheLock> lock_;
};

// The cache's accepted sequence as the trust gate keeps it.
class CacheSequences final : public AcceptedSequenceStore {
public:
    explicit CacheSequences(const Cache& cache) : cache_(cache) {}
    std::optional<AcceptedSequence> Load() const override { return cache_.LoadAcceptedSequence(); }
    void Save(const AcceptedSequence& accepted) const override {
        cache_.SaveAcceptedSequence(accepted);
    }

private:
    const Cache& cache_;
};

}  // namespace manna::assets

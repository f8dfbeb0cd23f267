#pragma once
// The verified bundles one package may read from, keyed by SHA-256. A bundle
// file is opened once per run and only after its size and SHA-256 match the
// manifest's (or after Check hashed it earlier in this run and the file system
// says it has not changed since); a bundle that fails is not kept, so every
// later load checks it again and fails again. Bundles held in memory (web play
// mode) are verified before they are added. The whole-file checks find damage
// early; what a load serves is checked again, asset by asset, on the bytes it
// read (ReadBundleAsset), since a file may change after it was hashed.
// Thread-safe: loads open readers on the worker pool.

#include <sys/stat.h>
#include <filesystem>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/assets/cache/VerifiedBundles.h"
#include "platform/assets/format/BundleReader.h"
#include "platform/assets/format/Manifest.h"

namespace manna::assets {

class ResourceBundleStore {
public:
    // Where a bundle's file is; an empty path means it is not available.
    using Locator = std::function<std::filesystem::path(const BundleInfo&)>;

    // Told of a located file whose size or SHA-256 does not match, so that a
    // cache can drop its copy. Any thread.
    using Rejected = std::function<void(const BundleInfo&)>;

    // With `verified`, a file found with the identity it was verified with in
    // an earlier run counts as checked without being hashed, and what this
    // run verifies is noted there.
    explicit ResourceBundleStore(Locator locator = {}, Rejected rejected = {},
                                 std::shared_ptr<VerifiedBundles> verified = {});

    // A reader of the verified bundle. Throws std::runtime_error with the
    // reason ("bundle 'ab.bundle' is missing", "bundle 'ab.bundle'
    // does not match its SHA-256 (expected ab..., found 3f...)").
    std::shared_ptr<const BundleReader> Reader(const BundleInfo& info);
    // Whether the bundle is open and verified already.
    bool IsOpen(const BundleInfo& info) const;

    // Hashes the located file without keeping it open; false (after telling
    // Rejected) when it is there but is not the manifest's, or cannot be read.
    // A file that passes opens later without being hashed again, as long as
    // its inode, size and change times stay the same. Any thread.
    bool Check(const BundleInfo& info);
    // Whether Check passed it in this run.
    bool IsChecked(const BundleInfo& info) const;
    // Writes the record of verified bundles, when there is one. Any thread
    // but the main one: it writes a file.
    void SaveVerified();
    // How many bundle files this process hashed whole (all stores).
    static uint64_t FilesHashed();

    // Forgets an open bundle whose served bytes failed their check, and tells
    // Rejected, so no later load reads it.
    void Discard(const BundleInfo& info);

    // Checks in-memory bundle bytes against the manifest and keeps them.
    // Throws like Reader.
    void AddBytes(const BundleInfo& info, std::shared_ptr<const std::string> bytes);

    // Verifies a file against the manifest entry. Throws like Reader.
    static void VerifyFile(const std::filesystem::path& file, const BundleInfo& info);

private:
    bool KnownVerified(const BundleInfo& info, const FileIdentity& identity);

    Locator locator_;
    Rejected rejected_;
    std::shared_ptr<VerifiedBundles> verified_;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const BundleReader>> readers_;
    std::unordered_map<std::string, FileIdentity> checked_;  // by SHA-256
};

}  // namespace manna::assets

#pragma once
// The verified bundles one package may read from, keyed by SHA-256. A bundle
// file is opened once per run and only after its size and SHA-256 match the
// manifest's; a bundle that fails is not kept, so every later load checks it
// again and fails again. Bundles held in memory (web play mode) are verified
// before they are added. Thread-safe: loads open readers on the worker pool.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/assets/BundleReader.h"
#include "platform/assets/Manifest.h"

namespace manna::assets {

class ResourceBundleStore {
public:
    // Where a bundle's file is; an empty path means it is not available.
    using Locator = std::function<std::filesystem::path(const BundleInfo&)>;

    // Told of a located file whose size or SHA-256 does not match, so that a
    // cache can drop its copy. Any thread.
    using Rejected = std::function<void(const BundleInfo&)>;

    explicit ResourceBundleStore(Locator locator = {}, Rejected rejected = {});

    // A reader of the verified bundle. Throws std::runtime_error with the
    // reason ("bundle 'ab.bundle' is missing", "bundle 'ab.bundle'
    // does not match its SHA-256 (expected ab..., found 3f...)").
    std::shared_ptr<const BundleReader> Reader(const BundleInfo& info);
    // Whether the bundle is open and verified already.
    bool IsOpen(const BundleInfo& info) const;

    // Checks in-memory bundle bytes against the manifest and keeps them.
    // Throws like Reader.
    void AddBytes(const BundleInfo& info, std::shared_ptr<const std::string> bytes);

    // Verifies a file against the manifest entry. Throws like Reader.
    static void VerifyFile(const std::filesystem::path& file, const BundleInfo& info);

private:
    Locator locator_;
    Rejected rejected_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const BundleReader>> readers_;
};

}  // namespace manna::assets

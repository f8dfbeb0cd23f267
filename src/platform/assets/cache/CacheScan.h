#pragma once
// Which of a manifest's bundles a host-mode cache lacks, found on a worker
// thread as soon as the manifest becomes active. The downloader is made later
// on the main thread (the boot waits 0.5 s first), where stating every bundle
// of a large package took more than a frame; with the scan it only takes the
// answer. A bundle stored into or removed from any cache of this process
// after the scan began (a load that fetched one, one that failed its check)
// makes the answer stale, and Missing then gives none: the caller checks the
// cache itself, as without a scan.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/assets/cache/Cache.h"
#include "platform/assets/format/Manifest.h"
#include "platform/assets/transfer/Downloader.h"

namespace manna::assets {

class CacheScan {
public:
    // Starts the scan on the shared worker pool; it holds what it reads.
    static std::shared_ptr<CacheScan> Start(Cache cache, std::shared_ptr<const Manifest> manifest);

    // The manifest scanned for.
    const Manifest* manifest() const { return manifest_.get(); }
    // The bundles the cache lacked, in manifest order (valid hashes only;
    // each hash once); waits for the scan. None when it may be stale.
    std::optional<std::vector<DownloadFile>> Missing();
    // What Missing gives, if the scan has ended and found at most `most`
    // bundles missing; none otherwise. Does not wait.
    std::optional<std::vector<DownloadFile>> MissingNow(size_t most);

private:
    CacheScan(std::shared_ptr<const Manifest> manifest, uint64_t changes);
    void Run(const Cache& cache);

    const std::shared_ptr<const Manifest> manifest_;
    const uint64_t changesAtStart_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool failed_ = false;
    std::vector<DownloadFile> missing_;
};

}  // namespace manna::assets

#include "platform/assets/cache/CacheScan.h"

#include <unordered_set>

#include "platform/threads/WorkerPool.h"

namespace manna::assets {

std::shared_ptr<CacheScan> CacheScan::Start(Cache cache, std::shared_ptr<const Manifest> manifest) {
    std::shared_ptr<CacheScan> scan(new CacheScan(std::move(manifest), Cache::BundleChangeCount()));
    threads::WorkerPool::Shared().Submit([scan, cache = std::move(cache)] { scan->Run(cache); });
    return scan;
}

CacheScan::CacheScan(std::shared_ptr<const Manifest> manifest, uint64_t changes)
    : manifest_(std::move(manifest)), changesAtStart_(changes) {}

void CacheScan::Run(const Cache& cache) {
    std::vector<DownloadFile> missing;
    bool failed = false;
    try {
        std::unordered_set<std::string_view> seen;
        for (const auto& bundle : manifest_->Bundles())
            if (Cache::IsValidHash(bundle.sha256) && seen.insert(bundle.sha256).second &&
                !cache.HasBundle(bundle.sha256, bundle.size))
                missing.push_back({bundle.file, bundle.size, bundle.sha256});
    } catch (const std::exception&) {
        failed = true;  // the caller checks for itself and meets the error there
    }
    std::lock_guard lock(mutex_);
    missing_ = std::move(missing);
    failed_ = failed;
    finished_ = true;
    done_.notify_all();
}

std::optional<std::vector<DownloadFile>> CacheScan::MissingNow(size_t most) {
    std::lock_guard lock(mutex_);
    if (!finished_ || failed_ || Cache::BundleChangeCount() != changesAtStart_ ||
        missing_.size() > most)
        return std::nullopt;
    return missing_;
}

std::optional<std::vector<DownloadFile>> CacheScan::Missing() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return finished_; });
    if (failed_ || Cache::BundleChangeCount() != changesAtStart_)
        return std::nullopt;
    return missing_;
}

}  // namespace manna::assets

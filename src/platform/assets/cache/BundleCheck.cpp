#include "platform/assets/cache/BundleCheck.h"

#include <algorithm>

namespace manna::assets {

BundleCheck::BundleCheck(std::shared_ptr<const Manifest> manifest, Cache cache,
                         std::shared_ptr<ResourceBundleStore> store)
    : manifest_(std::move(manifest)), cache_(std::move(cache)), store_(std::move(store)) {}

std::shared_ptr<BundleCheck> BundleCheck::Start(std::shared_ptr<const Manifest> manifest,
                                                Cache cache,
                                                std::shared_ptr<ResourceBundleStore> store,
                                                unsigned workers, const Submit& submit) {
    auto check =
        std::make_shared<BundleCheck>(std::move(manifest), std::move(cache), std::move(store));
    check->submit_ = submit;
    const size_t bundles = check->manifest_->Bundles().size();
    const auto jobs = std::min<size_t>(bundles, std::max(1u, workers));
    for (size_t w = 0; w < jobs; ++w)
        submit([check] {
            {
                std::lock_guard lock(check->mutex_);
                if (check->finished_)
                    return;  // all taken already
                ++check->running_;
            }
            check->RunSome();
            {
                std::lock_guard lock(check->mutex_);
                if (--check->running_ != 0)
                    return;
                check->done_.notify_all();
            }
            check->SaveWhenDone();
        });
    return check;
}

void BundleCheck::RunSome() {
    const auto& bundles = manifest_->Bundles();
    for (size_t i = next_++; i < bundles.size(); i = next_++) {
        const BundleInfo& bundle = bundles[i];
        if (!store_->IsOpen(bundle) && !store_->IsChecked(bundle) &&
            cache_.HasBundle(bundle.sha256, bundle.size))
            store_->Check(bundle);
    }
}

void BundleCheck::SaveWhenDone() {
    if (next_ < manifest_->Bundles().size() || saved_.exchange(true))
        return;
    if (submit_)
        submit_([store = store_] { store->SaveVerified(); });
}

bool BundleCheck::Done() {
    std::lock_guard lock(mutex_);
    return next_ >= manifest_->Bundles().size() && running_ == 0;
}

void BundleCheck::Finish() {
    {
        std::lock_guard lock(mutex_);
        ++running_;  // a second Finish meanwhile waits for this one's hashing too
    }
    RunSome();
    // Every bundle is taken now; jobs that have not started yet never will,
    // so this waits only for the ones still hashing.
    std::unique_lock lock(mutex_);
    finished_ = true;
    if (--running_ == 0)
        done_.notify_all();
    done_.wait(lock, [this] { return running_ == 0; });
    lock.unlock();
    SaveWhenDone();
}

}  // namespace manna::assets

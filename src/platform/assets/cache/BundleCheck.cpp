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
    check->workers_ = std::max(1u, workers);
    const size_t bundles = check->manifest_->Bundles().size();
    const auto jobs = std::min<size_t>({bundles, check->workers_, kIdentityJobs});
    check->submitted_ = static_cast<unsigned>(jobs);
    for (size_t w = 0; w < jobs; ++w)
        submit([check] { check->RunJob(); });
    return check;
}

void BundleCheck::RunJob() {
    {
        std::lock_guard lock(mutex_);
        if (finished_)
            return;  // all taken already
        ++running_;
    }
    RunSome();
    {
        std::lock_guard lock(mutex_);
        if (--running_ != 0)
            return;
        done_.notify_all();
    }
    SaveWhenDone();
}

void BundleCheck::RunSome() {
    const auto& bundles = manifest_->Bundles();
    for (size_t i = next_++; i < bundles.size(); i = next_++) {
        const BundleInfo& bundle = bundles[i];
        if (store_->IsOpen(bundle) || store_->IsChecked(bundle) ||
            !cache_.HasBundle(bundle.sha256, bundle.size))
            continue;
        const uint64_t hashed = ResourceBundleStore::FilesHashed();
        store_->Check(bundle);
        if (ResourceBundleStore::FilesHashed() != hashed)
            Widen();
    }
}

void BundleCheck::Widen() {
    if (widened_.exchange(true) || !submit_)
        return;
    // Hashing is bound by the CPU: every worker the caller gave takes part.
    std::shared_ptr<BundleCheck> self = shared_from_this();
    for (unsigned w = submitted_; w < workers_; ++w)
        submit_([self] { self->RunJob(); });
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

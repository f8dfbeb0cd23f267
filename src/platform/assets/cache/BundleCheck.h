#pragma once
// The check of a package's cached bundles before the downloader counts what
// is missing: every bundle of the manifest that the cache holds with the right
// size is hashed, on the worker pool, from the moment the manifest is known
// while the boot goes on; one whose bytes are wrong is removed (the store's
// rejection), so the downloader fetches it in the same run, before anything
// uses it. A bundle that passes opens later without being hashed again, and
// one found with the identity an earlier run verified it with is not hashed
// at all (VerifiedBundles); once every bundle is checked the record of them is
// written on a worker. A check that only finds bundles by their identity runs
// on two jobs (opening files on every core at once only contends in the
// kernel, and cost a warm boot of 10,000 bundles 400 ms of CPU); the first
// bundle it has to hash brings in every worker.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/assets/cache/Cache.h"
#include "platform/assets/format/Manifest.h"
#include "platform/assets/module/ResourceBundleStore.h"

namespace manna::assets {

class BundleCheck : public std::enable_shared_from_this<BundleCheck> {
public:
    // Runs a job on a worker thread.
    using Submit = std::function<void(std::function<void()>)>;

    // Jobs that check bundles by their identity, before any has to be hashed.
    static constexpr unsigned kIdentityJobs = 2;

    // Starts the check at once on jobs handed to submit: kIdentityJobs, and up
    // to `workers` once a bundle has to be hashed.
    static std::shared_ptr<BundleCheck> Start(std::shared_ptr<const Manifest> manifest, Cache cache,
                                              std::shared_ptr<ResourceBundleStore> store,
                                              unsigned workers, const Submit& submit);

    // Hashes what is left on the calling thread too, then waits for the
    // workers still hashing (not for jobs still queued). Any thread, also from
    // several at once: each returns once every bundle is checked.
    void Finish();

    const Manifest* manifest() const { return manifest_.get(); }
    // Every bundle is checked: Finish would not hash or wait. Any thread.
    bool Done();

    BundleCheck(std::shared_ptr<const Manifest> manifest, Cache cache,
                std::shared_ptr<ResourceBundleStore> store);

private:
    void RunJob();
    void RunSome();
    // Brings in the rest of the workers, once.
    void Widen();
    // Once every bundle is checked: the record goes to disk on a worker.
    void SaveWhenDone();

    Submit submit_;
    unsigned workers_ = 1;
    unsigned submitted_ = 0;
    std::atomic<bool> widened_{false};
    std::atomic<bool> saved_{false};
    std::shared_ptr<const Manifest> manifest_;
    Cache cache_;
    std::shared_ptr<ResourceBundleStore> store_;
    std::atomic<size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable done_;
    unsigned running_ = 0;   // jobs hashing now
    bool finished_ = false;  // Finish has taken what was left
};

}  // namespace manna::assets

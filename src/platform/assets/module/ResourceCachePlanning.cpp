// The resource module's plans over a host-mode cache: the downloader of what
// it lacks (after the check of what it holds), and the clean-up of what
// neither the active nor the saved version uses.

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/assets/cache/BundleCheck.h"
#include "platform/assets/cache/CacheScan.h"
#include "platform/assets/cache/LaunchLog.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/assets/module/ResourceModuleImpl.h"
#include "platform/assets/trust/Signature.h"
#include "platform/framework/Log.h"

namespace manna::assets {

namespace {

// A downloader of at most this many files is made in the frame when nothing
// has to be waited for: its records take some microseconds each.
constexpr size_t kFilesMadeInTheFrame = 64;

// Any thread: hashes what the check has not reached yet, waits for the
// scan, and stats every bundle when the scan's answer is stale.
// missing: the scan's answer when taken already.
PlannedDownload MakeDownloader(DownloaderPlan plan,
                               std::optional<std::vector<DownloadFile>> missing = std::nullopt) {
    // A cached bundle of the right size but the wrong bytes is removed here,
    // so the downloader fetches it in this run, before anything uses it.
    plan.check->Finish();
    if (!missing && plan.scan && plan.scan->manifest() == plan.manifest.get())
        missing = plan.scan->Missing();
    if (missing) {
        plan.params.files = std::move(*missing);
        plan.params.filesMissing = true;
    } else {
        for (const auto& bundle : plan.manifest->Bundles())
            plan.params.files.push_back({bundle.file, bundle.size, bundle.sha256});
    }
    PlannedDownload planned;
    planned.cache = plan.cache;
    planned.params = plan.params;
    planned.params.files.clear();
    planned.params.filesMissing = false;
    bool patched = false;
    for (const auto& bundle : plan.manifest->Bundles())
        patched = patched || !bundle.patches.empty();
    if (patched && plan.params.filesMissing) {
        // A patch is downloaded in place of its bundle where the cache holds
        // the old one; it may be in the cache already (a run killed before
        // it was applied), so the downloader checks every file again.
        auto patches = PlanPatches(*plan.cache, *plan.manifest, std::move(plan.params.files));
        plan.params.files = std::move(patches.files);
        planned.steps = std::move(patches.steps);
        for (const auto& step : planned.steps)
            if (plan.cache->HasBundle(step.patch.sha256, step.patch.size))
                ++planned.patchesHeld;
        for (const auto& file : plan.params.files) {
            bool patch = false;
            for (const auto& step : planned.steps)
                patch = patch || step.patch.sha256 == file.sha256;
            if (!patch)
                planned.whole.push_back(file);
        }
        if (!planned.steps.empty())
            plan.params.filesMissing = false;
    }
    planned.downloader = Downloader::Create(*plan.cache, std::move(plan.params));
    return planned;
}

}  // namespace

std::function<std::string(const std::string&)> DescribeBundleFile(
    std::shared_ptr<const Manifest> manifest) {
    return [manifest = std::move(manifest)](const std::string& file) -> std::string {
        const BundleInfo* bundle = manifest ? manifest->FindBundleFile(file) : nullptr;
        if (!bundle)
            return {};
        return fmt::format("bundle '{}' of {} {}", bundle->name, manifest->PackageName(),
                           manifest->Version());
    };
}

std::optional<DownloaderPlan> ResourceModule::Impl::PlanDownloader(const DownloaderLimits& limits,
                                                                   const std::string& name) {
    const auto* found = FindPackage(name);
    if (!found || !found->manifest || !found->cache || params.playMode != PlayMode::HostPlayMode)
        return std::nullopt;
    ResourcePackage& pkg = Package(name);
    DownloaderPlan plan;
    plan.manifest = pkg.manifest;
    CheckBundles(pkg);
    plan.check = pkg.bundleCheck;
    // The scan is taken once: a later downloader sees what was fetched since.
    plan.scan = std::exchange(pkg.cacheScan, nullptr);
    plan.cache = pkg.cache;
    auto& p = plan.params;
    p.mainUrl = PackageUrl(HostUrl(), name);
    p.fallbackUrl = PackageUrl(FallbackHostUrl(), name);
    if (p.fallbackUrl == p.mainUrl)
        p.fallbackUrl.clear();
    p.maxConcurrent = limits.maxConcurrent;
    p.retry = limits.retry;
    p.timeoutSeconds = limits.timeoutSeconds;
    p.backoffSeconds = limits.backoffSeconds;
    p.maxRetryAfterSeconds = limits.maxRetryAfterSeconds;
    p.describeFile = DescribeBundleFile(plan.manifest);
    return plan;
}

ResourceDownloaderOperation ResourceModule::Impl::DriveDownloader(PlannedDownload planned) {
    ResourceDownloaderOperation op;
    this->downloader = op;
    const auto downloader = planned.downloader;
    if (!downloader)
        return op;
    op.SetTotals(downloader->totalDownloadCount() + planned.patchesHeld,
                 downloader->totalDownloadBytes());
    if (downloader->totalDownloadCount() == 0 && planned.steps.empty())
        return op;
    auto shared = std::make_shared<PlannedDownload>(std::move(planned));
    op.SetDriver({[this, shared](const ResourceDownloaderOperation& op) {
        RunDownloadPhase(op, shared, 0, 0);
    }});
    return op;
}

void ResourceModule::Impl::RunDownloadPhase(ResourceDownloaderOperation op,
                                            std::shared_ptr<PlannedDownload> planned,
                                            int32_t doneCount, int64_t doneBytes) {
    auto downloader = planned->downloader;
    Track(downloader);
    // A patch that cannot be downloaded fails nothing: its bundle is
    // downloaded whole after it.
    auto patchFailed = std::make_shared<bool>(false);
    auto patchError = std::make_shared<std::pair<std::string, std::string>>();
    const auto isPatch = [planned](const std::string& file) {
        for (const auto& step : planned->steps)
            if (step.patch.name == file)
                return true;
        return false;
    };
    downloader->SetProgressCallback(
        [op, doneCount, doneBytes](int32_t, int32_t count, int64_t, int64_t bytes) mutable {
            op.ReportProgress(doneCount + count, doneBytes + bytes);
        });
    downloader->SetErrorCallback([op, isPatch, patchFailed, patchError](
                                     const std::string& file, const std::string& error) mutable {
        if (isPatch(file)) {
            *patchFailed = true;
            *patchError = {file, error};
            return;
        }
        op.ReportError(file, error);
    });
    downloader->Begin();
    downloader->completion().Then([this, op, planned, downloader, patchFailed, patchError,
                                   doneCount, doneBytes]() mutable {
        // Patches the cache held already count as done once applied.
        const int32_t count = doneCount + downloader->currentDownloadCount() + planned->patchesHeld;
        const int64_t bytes = doneBytes + downloader->currentDownloadBytes();
        const bool succeeded = downloader->status() == DownloadStatus::Succeeded;
        const std::string error =
            downloader->error().empty() ? "Download failed" : downloader->error();
        // The per-file state of a download of a hundred thousand files
        // takes a frame's worth of time to free: the last reference goes
        // on a worker.
        planned->downloader.reset();
        RunDetached([done = std::move(downloader)]() mutable { done.reset(); });
        if (!succeeded && !*patchFailed) {
            // The boot stays silent on a failed download; this line is
            // what tells which file failed and why.
            framework::Log::Error(error);
            op.Fail(error);
            op.SetDriver({});  // lets the downloader go
            return;
        }
        if (planned->steps.empty()) {
            op.ReportProgress(count, bytes);
            op.Succeed();
            op.SetDriver({});
            return;
        }
        // The patches are applied on a worker; what they could not make,
        // and what a failed patch download left unfetched, goes whole.
        struct Applied {
            std::vector<DownloadFile> whole;
            std::vector<std::string> lines;
        };
        auto applied = std::make_shared<Applied>();
        for (auto& step : planned->steps)
            if (step.patch.name == patchError->first)
                step.downloadError = patchError->second;
        RunOnWorker(
            [planned, applied] {
                applied->whole = ApplyPatches(*planned->cache, planned->steps, applied->lines);
            },
            [this, op, planned, applied, count, bytes, succeeded]() mutable {
                for (const auto& line : applied->lines)
                    framework::Log::Warning(line);
                auto next = std::make_shared<PlannedDownload>();
                next->cache = planned->cache;
                next->params = planned->params;
                next->params.files = std::move(applied->whole);
                if (!succeeded)  // stopped by the failed patch: the cache says what is left
                    for (const auto& file : planned->whole)
                        next->params.files.push_back(file);
                try {
                    next->downloader = Downloader::Create(*next->cache, next->params);
                } catch (const std::exception& e) {
                    framework::Log::Error(e.what());
                    op.Fail(e.what());
                    op.SetDriver({});
                    return;
                }
                if (next->downloader->totalDownloadCount() == 0) {
                    op.ReportProgress(count, bytes);
                    op.Succeed();
                    op.SetDriver({});
                    return;
                }
                op.SetTotals(count + next->downloader->totalDownloadCount(),
                             bytes + next->downloader->totalDownloadBytes());
                RunDownloadPhase(op, next, count, bytes);
            });
    });
}

ResourceDownloaderOperation ResourceModule::CreateResourceDownloader(
    const std::string& packageName) {
    return CreateResourceDownloader(impl_->params.downloader, packageName);
}

ResourceDownloaderOperation ResourceModule::CreateResourceDownloader(
    DownloaderLimits limits, const std::string& packageName) {
    auto plan = impl_->PlanDownloader(limits, impl_->PackageName(packageName));
    return impl_->DriveDownloader(plan ? MakeDownloader(std::move(*plan)) : PlannedDownload{});
}

tasks::Completion<ResourceDownloaderOperation> ResourceModule::PrepareResourceDownloader(
    const std::string& packageName) {
    tasks::Completion<ResourceDownloaderOperation> ready;
    auto plan = impl_->PlanDownloader(impl_->params.downloader, impl_->PackageName(packageName));
    if (!plan) {
        ready.Resolve(impl_->DriveDownloader({}));
        return ready;
    }
    // With the check done and the scan's short answer in, the downloader is
    // made at once: a warm boot's result then costs no frame.
    if (plan->check->Done() && plan->scan && plan->scan->manifest() == plan->manifest.get()) {
        if (auto missing = plan->scan->MissingNow(kFilesMadeInTheFrame)) {
            try {
                ready.Resolve(
                    impl_->DriveDownloader(MakeDownloader(std::move(*plan), std::move(missing))));
            } catch (...) {
                ready.Fail(std::current_exception());
            }
            return ready;
        }
    }
    struct Made {
        PlannedDownload downloader;
        std::exception_ptr error;
    };
    auto made = std::make_shared<Made>();
    impl_->RunOnWorker(
        [plan = std::make_shared<DownloaderPlan>(std::move(*plan)), made] {
            try {
                made->downloader = MakeDownloader(std::move(*plan));
            } catch (...) {
                made->error = std::current_exception();
            }
        },
        [this, made, ready]() mutable {
            if (made->error)
                return ready.Fail(made->error);
            ready.Resolve(impl_->DriveDownloader(std::move(made->downloader)));
        });
    return ready;
}

CleanupResult ResourceModule::ClearUnusedCacheFiles(const std::string& packageName) {
    const std::string name = impl_->PackageName(packageName);
    const auto* pkg = impl_->FindPackage(name);
    if (!pkg || !pkg->cache)
        throw ResourceError(
            fmt::format("Failed to clean the cache of package '{}': it has no cache", name));
    std::set<std::string> bundles;
    std::set<std::string> manifests;
    auto keep = [&](const Manifest& m) {
        for (const auto& b : m.Bundles())
            bundles.insert(b.sha256);
        manifests.insert(ManifestFileName(name, m.Version()));
        manifests.insert(SignatureFileName(name, m.Version()));
    };
    try {
        if (pkg->manifest)
            keep(*pkg->manifest);
        // The saved version is what a restart uses; its bundles stay too, if
        // its cached manifest still verifies (unverified bytes are not parsed).
        auto record = pkg->cache->LoadActive();
        if (record && !(pkg->manifest && pkg->manifest->Version() == record->version)) {
            const auto bytes = pkg->cache->ReadManifest(record->manifestFile);
            const auto sig = pkg->cache->ReadManifest(SignatureFileName(name, record->version));
            if (bytes && sig && impl_->publicKey) {
                // Only its signature and content vouch for it here: an old
                // version is kept on disk whatever its expiry or sequence.
                const ManifestAdmission admitted =
                    TrustedManifest::Admit({.bytes = *bytes,
                                            .signature = *sig,
                                            .package = name,
                                            .version = record->version,
                                            .rollback = RollbackPolicy::Unchecked},
                                           *impl_->publicKey);
                if (admitted)
                    keep(*admitted.manifest);
                // Otherwise it vouches for nothing: only the active version is kept.
            }
        }
        // The versions a fallback may go back to stay whole: the last that
        // ended a launch well and the last a launch started with.
        const LaunchLog log = LaunchLog::Load(pkg->cache->folder());
        for (const auto* v : {&log.lastGood, &log.lastComplete}) {
            if (!*v || (pkg->manifest && pkg->manifest->Version() == (*v)->version))
                continue;
            const auto bytes = pkg->cache->ReadManifest((*v)->manifestFile);
            const auto sig = pkg->cache->ReadManifest(SignatureFileName(name, (*v)->version));
            if (!bytes || !sig || !impl_->publicKey)
                continue;
            const ManifestAdmission admitted =
                TrustedManifest::Admit({.bytes = *bytes,
                                        .signature = *sig,
                                        .package = name,
                                        .version = (*v)->version,
                                        .rollback = RollbackPolicy::Unchecked},
                                       *impl_->publicKey);
            if (admitted)
                keep(*admitted.manifest);
        }
        return pkg->cache->CleanUp(bundles, manifests);
    } catch (const std::exception& e) {
        throw ResourceError(
            fmt::format("Failed to clean the cache of package '{}': {}", name, e.what()));
    }
}

}  // namespace manna::assets

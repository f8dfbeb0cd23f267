// The resource module's launch bookkeeping over the host-mode cache
// (LaunchLog.h), and playing what the device holds when an update cannot
// finish.

#include <fmt/format.h>

#include <memory>
#include <string>

#include "platform/assets/cache/LaunchLog.h"
#include "platform/assets/cache/LaunchRecovery.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/assets/module/ResourceModuleImpl.h"
#include "platform/assets/trust/Signature.h"
#include "platform/assets/trust/TrustedManifest.h"
#include "platform/framework/Log.h"

namespace manna::assets {

namespace fs = std::filesystem;

bool ResourceModule::BeginLaunch() {
    const std::string name = impl_->params.packageName;
    const auto* pkg = impl_->FindPackage(name);
    if (!launchBookkeeping_ || impl_->params.playMode != PlayMode::HostPlayMode || !pkg ||
        !pkg->cache || !pkg->manifest)
        return false;
    auto launches = impl_->launches;
    {
        std::lock_guard lock(launches->mutex);
        if (launches->open || launches->ended)
            return true;  // begun already in this run
    }
    if (impl_->launchWriter.joinable())
        impl_->launchWriter.join();  // a cancelled attempt's end
    {
        std::lock_guard lock(launches->mutex);
        launches->writing = true;
        launches->open = true;
        launches->version = pkg->manifest->Version();
        launches->error.clear();
    }
    // A thread of its own: the pool may be busy with loads and checks, and
    // the game logic's start waits for this record.
    impl_->launchWriter = std::jthread([launches, cache = *pkg->cache, manifest = pkg->manifest,
                                        name, max = impl_->params.maxFailedLaunches] {
        std::string error;
        try {
            const std::string file = ManifestFileName(name, manifest->Version());
            auto sig = cache.ReadManifest(SignatureFileName(name, manifest->Version()));
            LaunchLog log = LaunchLog::Load(cache.folder());
            log.Open(LaunchVersionOf(*manifest, file, sig ? *sig : std::string()), max);
            log.SaveInPlace(cache.folder());
        } catch (const std::exception& e) {
            error = fmt::format("Failed to record the launch of version '{}': {}",
                                manifest->Version(), e.what());
        }
        {
            std::lock_guard lock(launches->mutex);
            launches->writing = false;
            launches->error = error;
            launches->written.notify_all();
        }
        // What a process death needs is in place; the fsyncs follow here,
        // while the game logic starts.
        if (error.empty())
            LaunchLog::Sync(cache.folder());
    });
    return true;
}

std::string ResourceModule::AwaitLaunchRecord() {
    auto& launches = *impl_->launches;
    std::unique_lock lock(launches.mutex);
    launches.written.wait(lock, [&] { return !launches.writing; });
    return launches.error;
}

void ResourceModule::EndLaunch(LaunchEnd end, const std::string& cause,
                               std::function<void(bool, const std::string&)> done) {
    const auto* pkg = impl_->FindPackage(impl_->params.packageName);
    auto launches = impl_->launches;
    {
        std::lock_guard lock(launches->mutex);
        if (!launches->open || !pkg || !pkg->cache)
            return;
        launches->open = false;
        launches->ended = true;
    }
    auto marked = std::make_shared<bool>(false);
    auto error = std::make_shared<std::string>();
    impl_->RunOnWorker(
        [launches, cache = *pkg->cache, end, cause, marked, error,
         max = impl_->params.maxFailedLaunches] {
            // After the attempt's own record, whatever the order of the jobs.
            std::unique_lock lock(launches->mutex);
            launches->written.wait(lock, [&] { return !launches->writing; });
            try {
                LaunchLog log = LaunchLog::Load(cache.folder());
                if (end == LaunchEnd::Good)
                    log.EndGood();
                else if (end == LaunchEnd::Bad)
                    *marked = log.EndBad(cause, max);
                else
                    log.EndNeither();
                log.Save(cache.folder());
            } catch (const std::exception& e) {
                *error = fmt::format("Failed to record the end of the launch: {}", e.what());
            }
        },
        [marked, error, done = std::move(done)] {
            if (done)
                done(*marked, *error);
        });
}

void ResourceModule::CancelLaunch() {
    const auto* pkg = impl_->FindPackage(impl_->params.packageName);
    auto launches = impl_->launches;
    {
        std::lock_guard lock(launches->mutex);
        if (!launches->open || !pkg || !pkg->cache)
            return;
        launches->open = false;
        launches->writing = true;
    }
    // In turn with the attempt's own write, on the same thread.
    if (impl_->launchWriter.joinable())
        impl_->launchWriter.join();
    impl_->launchWriter = std::jthread([launches, cache = *pkg->cache] {
        try {
            LaunchLog log = LaunchLog::Load(cache.folder());
            log.EndNeither();
            log.Save(cache.folder());
        } catch (const std::exception&) {
            // Left open, it counts as bad at the next start: no worse than a kill.
        }
        std::lock_guard lock(launches->mutex);
        launches->writing = false;
        launches->written.notify_all();
    });
}

std::string ResourceModule::LaunchVersion() const {
    std::lock_guard lock(impl_->launches->mutex);
    return impl_->launches->open ? impl_->launches->version : std::string();
}

std::string ResourceModule::LaunchFolder() const {
    const auto* pkg = impl_->FindPackage(impl_->params.packageName);
    return pkg && pkg->cache ? pkg->cache->folder().string() : std::string();
}

std::vector<ResourceModule::LaunchReport> ResourceModule::TakeLaunchReports() {
    return std::exchange(impl_->launchReports, {});
}

namespace {

// Whether every bundle of manifest is in the cache. Any thread.
bool Complete(const Cache& cache, const Manifest& manifest) {
    for (const auto& bundle : manifest.Bundles())
        if (!cache.HasBundle(bundle.sha256, bundle.size))
            return false;
    return true;
}

}  // namespace

tasks::Completion<ResourceModule::PlayCachedResult> ResourceModule::PlayCachedVersion() {
    tasks::Completion<PlayCachedResult> ready;
    const std::string name = impl_->params.packageName;
    const auto* pkg = impl_->FindPackage(name);
    if (impl_->params.playMode != PlayMode::HostPlayMode || !pkg || !pkg->cache) {
        ready.Resolve({{}, "the package has no cache"});
        return ready;
    }
    struct Found {
        TrustedManifest manifest;
        std::string error;
    };
    auto found = std::make_shared<Found>();
    auto check = pkg->bundleCheck;
    impl_->RunOnWorker(
        [found, check, cache = *pkg->cache, active = pkg->manifest, start = impl_->startManifest,
         name, key = impl_->publicKey] {
            try {
                // A bundle that fails its check is removed first, so it counts missing.
                if (check)
                    check->Finish();
                const LaunchLog log = LaunchLog::Load(cache.folder());
                const auto usable = [&](const std::shared_ptr<const Manifest>& m) {
                    return m && !log.IsFailedContent(ContentIdOf(*m)) && Complete(cache, *m);
                };
                if (usable(active.shared())) {
                    found->manifest = active;
                    return;
                }
                if (usable(start.shared())) {
                    found->manifest = start;
                    return;
                }
                if (log.lastComplete && !log.IsFailed(*log.lastComplete)) {
                    const auto& v = *log.lastComplete;
                    const auto bytes = cache.ReadManifest(v.manifestFile);
                    const auto sig = cache.ReadManifest(SignatureFileName(name, v.version));
                    if (bytes && sig && key) {
                        // Accepted and completed on this device before: its
                        // signature and content vouch for it, not its sequence.
                        ManifestAdmission admitted =
                            TrustedManifest::Admit({.bytes = *bytes,
                                                    .signature = *sig,
                                                    .package = name,
                                                    .version = v.version,
                                                    .rollback = RollbackPolicy::Unchecked},
                                                   *key);
                        if (admitted && usable(admitted.manifest.shared())) {
                            found->manifest = std::move(admitted.manifest);
                            return;
                        }
                    }
                }
                found->error = "no version this device holds is complete";
            } catch (const std::exception& e) {
                found->error = e.what();
            }
        },
        [this, found, ready, name]() mutable {
            if (!found->manifest)
                return ready.Resolve({{}, found->error});
            ResourcePackage& pkg = impl_->Package(name);
            const std::string version = found->manifest->Version();
            if (pkg.manifest.get() != found->manifest.get()) {
                pkg.manifest = found->manifest;
                impl_->PrepareReaderSlots(pkg);
                impl_->ScanCache(pkg);
                impl_->CheckBundles(pkg);
                pkg.assets.EraseIf([](const CachedAsset&) { return true; });
            }
            impl_->packageVersion = version;
            if (const std::string launching = LaunchVersion();
                !launching.empty() && launching != version)
                CancelLaunch();
            if (pkg.cache) {
                try {
                    if (auto saved = pkg.cache->LoadActive(); !saved || saved->version != version)
                        pkg.cache->SaveActive({version, ManifestFileName(name, version)});
                } catch (const std::exception& e) {
                    framework::Log::Warning(e.what());
                }
            }
            ready.Resolve({version, {}});
        });
    return ready;
}

}  // namespace manna::assets

// The resource module's version and manifest requests, and the activation
// of a manifest the trust gate admits: it verifies, does not go back, and its
// signed rollout share takes this device in.

#include <fmt/format.h>

#include <memory>
#include <string>

#include "platform/assets/cache/LaunchLog.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/assets/module/ResourceModuleImpl.h"
#include "platform/assets/transfer/ServerRequest.h"
#include "platform/assets/trust/RollbackGuard.h"
#include "platform/assets/trust/RolloutBucket.h"
#include "platform/assets/trust/Signature.h"
#include "platform/assets/trust/TrustedManifest.h"
#include "platform/engine/Clock.h"
#include "platform/engine/Engine.h"
#include "platform/engine/KeyValueStore.h"
#include "platform/framework/Log.h"

namespace manna::assets {

namespace {

// A cached asset whose bytes the new manifest puts elsewhere (another bundle
// hash, or nowhere) is dropped, so later loads read the new version. Holders
// keep their copies; their releases are then ignored.
void DropChangedAssets(ResourcePackage& pkg, const Manifest& next) {
    if (!pkg.manifest)
        return;
    pkg.assets.EraseIf([&](const CachedAsset& held) {
        const AssetInfo* before = pkg.manifest->FindAsset(held.asset->address());
        const AssetInfo* after = next.FindAsset(held.asset->address());
        return !before || !after ||
               pkg.manifest->BundleOf(*before).sha256 != next.BundleOf(*after).sha256;
    });
}

// Saves the version as the cache's active one unless it is already (no
// rewrite on every warm boot); the error line when that fails, empty
// otherwise. Any thread.
std::string SaveVersion(const std::optional<Cache>& cache, const std::string& name,
                        const std::string& version) {
    if (!cache)
        return {};
    const ActiveRecord record{version, ManifestFileName(name, version)};
    try {
        try {
            if (auto saved = cache->LoadActive(); saved && saved->version == record.version &&
                                                  saved->manifestFile == record.manifestFile)
                return {};
        } catch (const CacheError&) {
            // An unreadable record is replaced.
        }
        cache->SaveActive(record);
    } catch (const std::exception& e) {
        return fmt::format("Failed to save version '{}' of package '{}': {}", version, name,
                           e.what());
    }
    return {};
}

// The device's install id, made once and kept in the key-value store. Main
// thread (the store's).
std::string InstallId(engine::KeyValueStore& store) {
    std::string id = store.GetString(kInstallIdKey);
    if (!IsInstallId(id)) {
        id = NewInstallId();
        store.SetString(kInstallIdKey, id);
    }
    return id;
}

// Records version as the package's local version, when the caller asks.
std::function<void()> SaveVersionAction(std::optional<Cache> cache, const std::string& name,
                                        const std::string& version) {
    return [cache, name, version] {
        if (const std::string error = SaveVersion(cache, name, version); !error.empty())
            framework::Log::Error(error);
    };
}

}  // namespace

RequestPackageVersionOperation ResourceModule::RequestPackageVersion(
    bool appendTimeTicks, int32_t timeoutSeconds, const std::string& packageName) {
    const std::string name = impl_->PackageName(packageName);
    RequestPackageVersionOperation op;
    auto fail = [op, name](const std::string& reason) mutable {
        op.Fail(fmt::format("Failed to request the version of package '{}': {}", name, reason));
    };
    const auto* pkg = impl_->FindPackage(name);
    if (!pkg || !pkg->initialized) {
        impl_->Later([fail]() mutable { fail("the package is not initialised"); });
        return op;
    }
    if (impl_->params.playMode != PlayMode::HostPlayMode &&
        impl_->params.playMode != PlayMode::WebPlayMode) {
        // Local modes answer with the version they have.
        impl_->Later([op, v = GetPackageVersion(name)]() mutable {
            op.SetPackageVersion(v);
            op.Succeed();
        });
        return op;
    }
    std::string query;
    if (appendTimeTicks)
        query = fmt::format("t={}", static_cast<int64_t>(engine::WallClockSeconds() * 1e7));
    impl_->FetchPackageFile(name, VersionFileName(name), query, impl_->clock.Now() + timeoutSeconds,
                            kMaxVersionFileBytes,
                            [op, fail](std::string body, std::string error) mutable {
                                if (!error.empty())
                                    return fail(error);
                                try {
                                    op.SetPackageVersion(ParseVersionFile(body));
                                    op.Succeed();
                                } catch (const std::exception& e) {
                                    fail(e.what());
                                }
                            });
    return op;
}

std::string ResourceModule::GetPackageVersion(const std::string& packageName) const {
    const auto* pkg = impl_->FindPackage(impl_->PackageName(packageName));
    if (!pkg)
        return {};
    if (pkg->manifest)
        return pkg->manifest->Version();
    return {};
}

UpdatePackageManifestOperation ResourceModule::UpdatePackageManifest(
    const std::string& version, bool autoSaveVersion, int32_t timeoutSeconds,
    const std::string& packageName) {
    const std::string name = impl_->PackageName(packageName);
    UpdatePackageManifestOperation op;
    const std::string manifestFile = ManifestFileName(name, version);
    auto fail = [op, manifestFile](const std::string& reason) mutable {
        op.Fail(fmt::format("Failed to load manifest '{}': {}", manifestFile, reason));
    };
    const auto* pkg = impl_->FindPackage(name);
    if (!pkg || !pkg->initialized) {
        impl_->Later([fail]() mutable { fail(fmt::format("the package is not initialised")); });
        return op;
    }
    if (auto bad = CheckVersion(version)) {
        impl_->Later([fail, bad = *bad]() mutable { fail(bad); });
        return op;
    }
    const auto mode = impl_->params.playMode;
    // An expired active manifest is fetched anew: the server may have renewed it.
    if ((mode == PlayMode::HostPlayMode || mode == PlayMode::WebPlayMode) && pkg->manifest &&
        pkg->manifest->Version() == version &&
        (impl_->activeExpired.empty() || name != impl_->params.packageName)) {
        // Already active, and verified when it became so: nothing to fetch.
        impl_->Later([op, cache = pkg->cache, name, version, autoSaveVersion] {
            op.SetSaveAction(SaveVersionAction(cache, name, version));
            op.Succeed();
            if (autoSaveVersion)
                op.SavePackageVersion();
        });
        return op;
    }
    if (mode != PlayMode::HostPlayMode && mode != PlayMode::WebPlayMode) {
        impl_->Later([op, fail, version, current = GetPackageVersion(name)]() mutable {
            if (version == current)
                return op.Succeed();
            fail(fmt::format("the built-in package has version '{}'", current));
        });
        return op;
    }
    // One deadline for the manifest and its signature together.
    const double deadline = impl_->clock.Now() + timeoutSeconds;
    impl_->FetchPackageFile(
        name, manifestFile, {}, deadline, impl_->params.maxManifestBytes,
        [this, name, version, op, fail, deadline, autoSaveVersion](std::string bytes,
                                                                   std::string error) mutable {
            if (!error.empty())
                return fail(error);
            impl_->FetchPackageFile(
                name, SignatureFileName(name, version), {}, deadline, kMaxSignatureFileBytes,
                [this, name, version, op, fail, bytes = std::move(bytes), autoSaveVersion](
                    std::string sig, std::string error) mutable {
                    if (!error.empty())
                        return fail("its signature cannot be fetched: " + error);
                    ActivateManifest(name, version, std::move(bytes), std::move(sig), op,
                                     autoSaveVersion);
                });
        });
    return op;
}

void ResourceModule::ActivateManifest(const std::string& name, const std::string& version,
                                      std::string bytes, std::string sig,
                                      UpdatePackageManifestOperation op, bool autoSaveVersion) {
    auto manifest = std::make_shared<TrustedManifest>();
    auto error = std::make_shared<std::string>();
    auto saveError = std::make_shared<std::string>();
    auto refused = std::make_shared<bool>(false);
    const ResourcePackage& pkg = impl_->Package(name);
    std::optional<Cache> cache = pkg.cache;
    // The active manifest bounds what may follow it even without a cache.
    std::optional<AcceptedSequence> active;
    if (pkg.manifest)
        active = AcceptedFrom(*pkg.manifest);
    const std::string installId = InstallId(impl_->engine.keyValueStore());
    auto outside = std::make_shared<std::string>();
    // The manifest's bytes (megabytes) move to the worker: a copy here
    // would be made in the frame.
    impl_->RunOnWorker(
        [bytes = std::move(bytes), sig = std::move(sig), key = *impl_->publicKey,
         now = impl_->UtcNow(), name, version, active, cache, autoSaveVersion, manifest, error,
         saveError, installId, outside, refused] {
            try {
                std::optional<CacheSequences> sequences;
                if (cache)
                    sequences.emplace(*cache);
                ManifestAdmission admitted =
                    TrustedManifest::Admit({.bytes = bytes,
                                            .signature = sig,
                                            .package = name,
                                            .version = version,
                                            .now = now,
                                            .rollback = RollbackPolicy::Checked,
                                            .sequences = sequences ? &*sequences : nullptr,
                                            .active = active,
                                            .installId = installId},
                                           key);
                if (!admitted &&
                    admitted.refusal->reason == ManifestRefusalReason::OutsideRollout) {
                    // Nothing was stored: the device stays where the rollback
                    // checks had it, and plays on with its active version.
                    *outside = fmt::format(
                        "Package '{}': version '{}' is rolled out to {} of devices and this one is "
                        "not among them; the active version '{}' is kept",
                        name, version, RolloutShareText(admitted.refusal->rolloutBasisPoints),
                        active->version);
                    return;
                }
                const std::string kept =
                    active ? fmt::format("; the active version '{}' is kept", active->version)
                           : std::string();
                if (!admitted) {
                    *error = admitted.refusal->message;
                    const auto reason = admitted.refusal->reason;
                    if (active && (reason == ManifestRefusalReason::Expired ||
                                   reason == ManifestRefusalReason::Rollback)) {
                        *error += kept;
                        *refused = true;
                    }
                    return;
                }
                // Content that failed on this device is not activated again,
                // whatever the server says, until other content comes.
                if (cache) {
                    const LaunchLog log = LaunchLog::Load(cache->folder());
                    if (const auto* failed = log.FailedWith(ContentIdOf(*admitted.manifest))) {
                        *refused = static_cast<bool>(active);
                        *error = fmt::format(
                            "Failed to load manifest '{}': its content failed on this device "
                            "(version '{}', marked failed after bad launches: {}){}",
                            ManifestFileName(name, version), failed->version,
                            log.lastCause.empty() ? "see the crash reports" : log.lastCause, kept);
                        return;
                    }
                }
                // Stored before it becomes active, so a saved version always
                // has its manifest on disk (the gate raised the sequence
                // before either).
                if (cache) {
                    cache->StoreManifest(ManifestFileName(name, version), bytes);
                    cache->StoreManifest(SignatureFileName(name, version), sig);
                }
                // The save with its fsyncs, asked for with the update, is done
                // here too rather than in a frame; it still follows the store.
                if (autoSaveVersion)
                    *saveError = SaveVersion(cache, name, version);
                *manifest = std::move(admitted.manifest);
            } catch (const AssetError& e) {
                // The cache's errors say what failed on which file.
                *error = e.what();
            } catch (const std::exception& e) {
                *error = fmt::format("Failed to load manifest '{}': {}",
                                     ManifestFileName(name, version), e.what());
            }
        },
        [this, name, version, op, manifest, error, saveError, cache, outside, active,
         refused]() mutable {
            if (!outside->empty()) {
                // The boot goes on with the active version, which is saved as
                // the local one again.
                framework::Log::Info(*outside);
                SetPackageVersion(active->version);
                op.SetSaveAction(SaveVersionAction(cache, name, active->version));
                return op.Succeed();
            }
            if (!*manifest) {
                if (*refused && impl_->Package(name).manifest)
                    op.SetKeptActive();
                return op.Fail(*error);
            }
            ResourcePackage& pkg = impl_->Package(name);
            if (name == impl_->params.packageName)
                impl_->activeExpired.clear();
            DropChangedAssets(pkg, **manifest);
            pkg.manifest = *manifest;
            LogActiveVersion(*pkg.manifest, "the server");
            impl_->PrepareReaderSlots(pkg);
            impl_->ScanCache(pkg);
            if (pkg.cache)
                impl_->CheckBundles(pkg);
            op.SetSaveAction(SaveVersionAction(cache, name, version));
            op.Succeed();
            if (!saveError->empty())
                framework::Log::Error(*saveError);
        });
}

}  // namespace manna::assets

// The resource module's package initialisation for each play mode: the
// content folder (editor simulation), the built-in package (offline), the
// cache and its active manifest (host), nothing yet (web).

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "platform/assets/cache/CachedPackage.h"
#include "platform/assets/cache/LaunchLog.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/assets/module/ResourceModuleImpl.h"
#include "platform/assets/trust/Signature.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Log.h"

namespace manna::assets {

void LogActiveVersion(const Manifest& manifest, const char* from) {
    framework::Log::Info(fmt::format("Package '{}': version {} (sequence {}) is active, from {}",
                                     manifest.PackageName(), manifest.Version(),
                                     manifest.Sequence(), from));
}

namespace fs = std::filesystem;

namespace {

void FailInit(InitPackageOperation op, const std::string& package, const std::string& reason) {
    op.Fail(fmt::format("Failed to initialise package '{}': {}", package, reason));
}

// The built-in package folder: <folder>/<package>/ as `manna pack` writes
// it, or the package folder itself.
fs::path BuiltinPackageFolder(const std::string& folder, const std::string& package) {
    const fs::path nested = fs::path(folder) / package;
    if (fs::exists(nested / VersionFileName(package)))
        return nested;
    return folder;
}

std::string ReadWholeFile(const fs::path& file, const std::string& what) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        throw std::runtime_error(
            fmt::format("{} '{}' cannot be read", what, file.filename().string()));
    std::string bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

struct OfflineLoad {
    TrustedManifest manifest;
    std::shared_ptr<ResourceBundleStore> bundles;
};

// Reads and verifies the built-in package: manifest signature, then every
// bundle's size and SHA-256. Worker thread.
OfflineLoad LoadBuiltinPackage(const fs::path& folder, const std::string& package,
                               const PublicKey& key) {
    const std::string version =
        ParseVersionFile(ReadWholeFile(folder / VersionFileName(package), "version file"));
    const std::string manifestFile = ManifestFileName(package, version);
    const std::string bytes = ReadWholeFile(folder / manifestFile, "manifest");
    const std::string sig =
        ReadWholeFile(folder / SignatureFileName(package, version), "signature");
    OfflineLoad out;
    // It ships inside the app: no expiry or sequence to hold it to.
    ManifestAdmission admitted = TrustedManifest::Admit({.bytes = bytes,
                                                         .signature = sig,
                                                         .package = package,
                                                         .version = version,
                                                         .rollback = RollbackPolicy::Unchecked},
                                                        key);
    if (!admitted)
        throw ManifestRefused(std::move(*admitted.refusal));
    out.manifest = std::move(admitted.manifest);
    out.bundles = std::make_shared<ResourceBundleStore>(
        [folder](const BundleInfo& info) { return folder / info.file; });
    for (const auto& bundle : out.manifest->Bundles())
        out.bundles->Reader(bundle);
    return out;
}

}  // namespace

InitPackageOperation ResourceModule::InitPackage(const std::string& packageName) {
    const std::string name = impl_->PackageName(packageName);
    ResourcePackage& pkg = impl_->Package(name);
    // Running or done: the same operation. A failed one may be tried again.
    if (pkg.init && pkg.init->status() != OperationStatus::Failed)
        return *pkg.init;
    InitPackageOperation op;
    pkg.init = op;
    if (auto bad = CheckPackageName(name)) {
        impl_->Later([op, name, bad = *bad] { FailInit(op, name, bad); });
        return op;
    }
    switch (impl_->params.playMode) {
        case PlayMode::EditorSimulateMode:
            InitEditor(name, op);
            break;
        case PlayMode::OfflinePlayMode:
            InitOffline(name, op);
            break;
        case PlayMode::HostPlayMode:
            InitHost(name, op);
            break;
        case PlayMode::WebPlayMode:
            InitWeb(name, op);
            break;
        default:
            impl_->Later([op, name, mode = impl_->params.playMode] {
                FailInit(op, name, "unknown play mode " + ToString(mode));
            });
    }
    return op;
}

void ResourceModule::FinishInit(const std::string& name, InitPackageOperation op) {
    ResourcePackage& pkg = impl_->Package(name);
    pkg.initialized = true;
    if (name == impl_->params.packageName && impl_->packageVersion.empty())
        impl_->packageVersion = GetPackageVersion(name);
    op.Succeed();
}

void ResourceModule::InitEditor(const std::string& name, InitPackageOperation op) {
    const std::string folder = impl_->params.contentFolder;
    if (folder.empty()) {
        impl_->Later([op, name] {
            FailInit(op, name, "no content folder is configured (resource.contentFolder)");
        });
        return;
    }
    auto result = std::make_shared<std::shared_ptr<const ContentLayout>>();
    auto error = std::make_shared<std::string>();
    impl_->RunOnWorker(
        [folder, result, error] {
            try {
                *result = std::make_shared<const ContentLayout>(ContentLayout::Read(folder));
            } catch (const std::exception& e) {
                *error = e.what();
            }
        },
        [this, name, op, result, error] {
            if (!*result)
                return FailInit(op, name, *error);
            impl_->Package(name).layout = *result;
            FinishInit(name, op);
        });
}

const PublicKey* ResourceModule::RequirePublicKey(const std::string& name,
                                                  InitPackageOperation op) {
    if (impl_->publicKey)
        return &*impl_->publicKey;
    impl_->Later([op, name, why = impl_->publicKeyError] { FailInit(op, name, why); });
    return nullptr;
}

void ResourceModule::InitOffline(const std::string& name, InitPackageOperation op) {
    const PublicKey* key = RequirePublicKey(name, op);
    if (!key)
        return;
    if (impl_->params.builtinPackageFolder.empty()) {
        impl_->Later([op, name] {
            FailInit(op, name,
                     "no built-in package folder is configured (resource.builtinPackageFolder)");
        });
        return;
    }
    const fs::path folder = BuiltinPackageFolder(impl_->params.builtinPackageFolder, name);
    auto result = std::make_shared<OfflineLoad>();
    auto error = std::make_shared<std::string>();
    auto refused = std::make_shared<bool>(false);
    impl_->RunOnWorker(
        [folder, name, key = *key, result, error, refused] {
            try {
                *result = LoadBuiltinPackage(folder, name, key);
            } catch (const ManifestRefused& e) {
                *error = e.what();
                *refused = true;
            } catch (const std::exception& e) {
                *error = e.what();
            }
        },
        [this, name, op, result, error, refused] {
            if (!result->manifest) {
                // A refusal already says what failed on which file.
                if (*refused)
                    return op.Fail(*error);
                return FailInit(op, name, *error);
            }
            ResourcePackage& pkg = impl_->Package(name);
            pkg.manifest = result->manifest;
            pkg.bundles = result->bundles;
            LogActiveVersion(*pkg.manifest, "the built-in package");
            impl_->PrepareReaderSlots(pkg);
            FinishInit(name, op);
        });
}

namespace {

// Host mode reads bundles from the cache. A cached copy that fails its check
// (changed on disk since it was verified) is removed, so that the next
// downloader counts it missing and fetches it again, instead of every boot
// finding it present and failing on it.
std::shared_ptr<ResourceBundleStore> HostBundleStore(const Cache& cache) {
    return std::make_shared<ResourceBundleStore>(
        [cache](const BundleInfo& info) {
            return cache.HasBundle(info.sha256, info.size) ? cache.BundlePath(info.sha256)
                                                           : fs::path{};
        },
        [cache](const BundleInfo& info) {
            try {
                if (cache.RemoveBundle(info.sha256))
                    framework::Log::Warning(fmt::format(
                        "Bundle '{}' failed its check and is removed from the cache", info.file));
            } catch (const std::exception& e) {
                framework::Log::Warning(e.what());
            }
        },
        std::make_shared<VerifiedBundles>(cache.folder() / VerifiedBundles::kFileName));
}

// The built-in package a host-mode fallback may go back to; empty when the
// application ships none.
fs::path ShippedPackageFolder(const ResourceModuleParams& params, const std::string& name) {
    if (params.builtinPackageFolder.empty())
        return {};
    const fs::path folder = BuiltinPackageFolder(params.builtinPackageFolder, name);
    std::error_code ec;
    return fs::exists(folder / VersionFileName(name), ec) ? folder : fs::path{};
}

fs::path HostCacheFolder(const ResourceModuleParams& params, const std::string& name) {
    return fs::path(params.cacheFolder.empty() ? "cache" : params.cacheFolder) / name;
}

}  // namespace

void ResourceModule::PrepareInitPackage() {
    const ResourceModuleParams& params = impl_->params;
    const std::string name = params.packageName;
    if (params.playMode != PlayMode::HostPlayMode || impl_->prepared || CheckPackageName(name))
        return;
    if (!impl_->publicKey)
        return;  // InitPackage says what is wrong with it
    auto prepared = std::make_shared<PreparedPackage>();
    prepared->name = name;
    prepared->folder = HostCacheFolder(params, name);
    prepared->publicKey = params.publicKey;
    impl_->prepared = prepared;
    impl_->RunDetached([prepared, key = *impl_->publicKey, now = impl_->UtcNow(),
                        max = params.maxFailedLaunches, builtin = ShippedPackageFolder(params, name)] {
        auto result = std::make_shared<CachedPackage>(
            CachedPackage::Open(prepared->folder, prepared->name, key, now, max, builtin));
        std::function<void(std::shared_ptr<CachedPackage>)> then;
        {
            std::lock_guard lock(prepared->mutex);
            prepared->result = result;
            then = std::move(prepared->then);
        }
        if (then)
            then(std::move(result));
    });
}

void ResourceModule::InitHost(const std::string& name, InitPackageOperation op) {
    const PublicKey* key = RequirePublicKey(name, op);
    if (!key)
        return;
    const fs::path folder = HostCacheFolder(impl_->params, name);
    auto done = [this, name, op](const std::shared_ptr<CachedPackage>& state) {
        CachedPackage& s = *state;
        if (!s.cache)
            return FailInit(op, name, s.error);
        if (name == impl_->params.packageName)
            TellRecovery(s);
        if (!s.warning.empty())
            framework::Log::Warning(
                fmt::format("Package '{}': the cached version is not used: {}", name, s.warning));
        ResourcePackage& pkg = impl_->Package(name);
        pkg.cache = *s.cache;
        pkg.manifest = s.manifest;
        if (name == impl_->params.packageName)
            impl_->startManifest = s.manifest;
        if (pkg.manifest)
            LogActiveVersion(*pkg.manifest, "the cache");
        pkg.bundles = HostBundleStore(*s.cache);
        impl_->PrepareReaderSlots(pkg);
        impl_->ScanCache(pkg);
        if (pkg.manifest)
            impl_->CheckBundles(pkg);  // while the boot asks for updates
        FinishInit(name, op);
    };
    // Taken once, and only when it was opened for what this one would open.
    if (auto prepared = std::exchange(impl_->prepared, nullptr);
        prepared && prepared->name == name && prepared->folder == folder &&
        prepared->publicKey == impl_->params.publicKey) {
        std::lock_guard lock(prepared->mutex);
        if (prepared->result) {
            impl_->Later([done, state = prepared->result] { done(state); });
        } else {
            // The worker delivers it in the frame it completes.
            prepared->then = [target = impl_->engine.mainQueue(), done = std::move(done),
                              weak = std::weak_ptr<bool>(impl_->alive)](
                                 std::shared_ptr<CachedPackage> state) mutable {
                target->Post([weak, done = std::move(done), state = std::move(state)] {
                    if (auto a = weak.lock(); a && *a)
                        done(state);
                });
            };
        }
        return;
    }
    auto state = std::make_shared<CachedPackage>();
    impl_->RunOnWorker(
        [folder, name, key = *key, now = impl_->UtcNow(), state,
         max = impl_->params.maxFailedLaunches,
         builtin = ShippedPackageFolder(impl_->params, name)] {
            *state = CachedPackage::Open(folder, name, key, now, max, builtin);
        },
        [done, state] { done(state); });
}

void ResourceModule::TellRecovery(const CachedPackage& s) {
    const LaunchRecovery& r = s.recovery;
    auto& reports = impl_->launchReports;
    if (!r.damage.empty())
        framework::Log::Warning(r.damage);
    if (!r.writeError.empty())
        framework::Log::Warning(r.writeError);
    if (!r.nativeReport.empty())
        reports.push_back({"NativeCrash", r.nativeReport, true});
    if (r.died)
        framework::Log::Warning(
            fmt::format("The last launch of version '{}' ended before it was healthy: it counts as "
                        "a bad launch",
                        r.died->version));
    if (r.failed) {
        const std::string why = fmt::format("version '{}' failed {} launches in a row ({})",
                                            r.failed->version, r.attempts, r.cause);
        if (r.fallback) {
            framework::Log::Warning(fmt::format("Recovery: {}: version '{}'{} is played instead",
                                                why, r.fallback->version,
                                                r.fromBuiltin ? " (the built-in package)" : ""));
            reports.push_back({"FailedRelease",
                               fmt::format("{}; it is marked failed on this device and version "
                                           "'{}', the last that ended a launch well, is played",
                                           why, r.fallback->version),
                               false});
        } else {
            framework::Log::Warning(
                fmt::format("Recovery: {}: there is no version to fall back to", why));
            reports.push_back(
                {"FailedRelease",
                 fmt::format("{}; it is marked failed on this device and there is no version to "
                             "fall back to",
                             why),
                 false});
        }
    }
    impl_->activeExpired = s.expired;
    if (!s.expired.empty() && s.manifest) {
        framework::Log::Warning(fmt::format(
            "Package '{}': the active manifest of version '{}' is past its expiry ({}); it is "
            "still played",
            s.manifest->PackageName(), s.manifest->Version(), s.expired));
        // Once per manifest: the record remembers it was told.
        try {
            LaunchLog log = LaunchLog::Load(s.cache->folder());
            const std::string id =
                CachedManifestId(*s.cache, s.manifest->PackageName(), s.manifest->Version());
            if (log.expiryReported != id) {
                log.expiryReported = id;
                log.Save(s.cache->folder());
                reports.push_back({"ExpiredManifest",
                                   fmt::format("the active manifest of version '{}' is past its "
                                               "expiry ({}); it is still played",
                                               s.manifest->Version(), s.expired),
                                   false});
            }
        } catch (const std::exception& e) {
            framework::Log::Warning(e.what());
        }
    }
}

void ResourceModule::InitWeb(const std::string& name, InitPackageOperation op) {
    if (!RequirePublicKey(name, op))
        return;
    impl_->Later([this, name, op] { FinishInit(name, op); });
}

}  // namespace manna::assets

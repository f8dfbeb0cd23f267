#pragma once
// The framework's resource module: one per running shell (Current), over the
// asset package system. It sets a package up for its play mode, asks the
// resource server for versions and manifests, creates the downloader of
// missing bundles, and loads assets by address. Main thread only: loads read
// bundles on the worker pool and complete on the main thread inside the frame;
// server requests complete the same way.
//
// Settings, section "resource" (all optional unless said):
//   playMode               0 editor simulation, 1 offline, 2 host, 3 web (default 1).
//                          On a device platform (Android, iPhone) 0 is reported
//                          as offline, as a player never simulates the editor.
//   packageName            the default package, used for an empty package name
//                          (default "DefaultPackage")
//   hostServerURL          resource server, e.g. "http://127.0.0.1:8080"; the
//   fallbackHostServerURL  package's files are under <host>/<package>/. Read at
//                          every request, so a redirection written into the
//                          settings takes effect.
//   cacheFolder            host mode's local cache (default "cache", relative to
//                          the settings file)
//   builtinPackageFolder   offline mode: a folder as `manna pack` writes it
//                          (holding <package>/<package>.version, ...)
//   contentFolder          editor simulation: the authored content folder
//   publicKey              text of the Ed25519 public key that signs manifests:
//                          the hex `manna keygen` prints or the PEM of its .pub
//                          file; it or publicKeyFile is required in modes 1-3
//   publicKeyFile          instead of publicKey: the path of the .pub file
//   updatableWhilePlaying  bool (default false)
//   downloader.maxConcurrent   transfers at once (default 10)
//   downloader.retry           retries per failed file (default 3)
//   downloader.timeoutSeconds  per-request timeout (default 60)
//   maxManifestBytes       the largest manifest answer accepted (default 64 MiB)
//
// Error texts name what failed, on what, and why:
//   "Failed to load manifest 'DefaultPackage_1.0.3.manifest': signature does not match".

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets/cache/Cache.h"
#include "platform/assets/format/Manifest.h"
#include "platform/assets/module/Asset.h"
#include "platform/assets/module/AssetOperation.h"
#include "platform/assets/module/PlayMode.h"
#include "platform/assets/module/ResourceDownloaderOperation.h"
#include "platform/tasks/Completion.h"

namespace manna::engine {
class Engine;
class SceneObject;
}  // namespace manna::engine
namespace manna::framework {
class Settings;
}

namespace manna::assets {

class PublicKey;

// The framework's asset-load callback pair. Exactly one is called, later, on
// the main thread, with the address as assetName.
using LoadAssetSuccessCallback = std::function<void(const std::string& assetName, AssetPtr asset,
                                                    float duration, const std::any& userData)>;
using LoadAssetFailureCallback =
    std::function<void(const std::string& assetName, OperationStatus status,
                       const std::string& errorMessage, const std::any& userData)>;
struct LoadAssetCallbacks {
    LoadAssetSuccessCallback success;
    LoadAssetFailureCallback failure;
};

// A failure of a synchronous operation (a load that cannot be served).
class ResourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ResourceModuleParams {
    PlayMode playMode = PlayMode::OfflinePlayMode;
    std::string packageName = "DefaultPackage";
    std::string hostServerURL;  // used when no settings are attached
    std::string fallbackHostServerURL;
    std::string cacheFolder;
    std::string builtinPackageFolder;
    std::string contentFolder;
    std::string publicKey;
    bool updatableWhilePlaying = false;
    DownloaderLimits downloader;
    // A manifest answer larger than this fails while it is received.
    int64_t maxManifestBytes = 64 << 20;
    // When set, hostServerURL and fallbackHostServerURL are read from these
    // settings ("resource.hostServerURL", ...) at every request. Not owned.
    const framework::Settings* settings = nullptr;
};

class ResourceModule {
public:
    // Throws framework::SettingsError naming a key of the wrong type or range.
    static ResourceModuleParams ParamsFromSettings(const framework::Settings& settings,
                                                   const engine::Engine& engine);
    // Builds the module of the running shell from the "resource" section and
    // makes it Current. Keeps a pointer to settings (which must outlive it).
    static std::unique_ptr<ResourceModule> CreateFromSettings(const framework::Settings& settings,
                                                              engine::Engine& engine);

    // What the runtime calls at start-up: CreateFromSettings, with the module
    // owned by the surviving scene object "ResourceModule", so that it ends
    // with the engine (before the engine's services go). Returns the module.
    static ResourceModule& StartFromSettings(const framework::Settings& settings,
                                             engine::Engine& engine);

    ResourceModule(ResourceModuleParams params, engine::Engine& engine);
    ~ResourceModule();
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    // The module of the running shell: the last one created and still alive.
    static ResourceModule* Current();

    // Host mode: starts opening the default package's cache and reading and
    // verifying its cached manifest (signature, then parse) on a worker, so
    // that its InitPackage, if nothing it depends on has changed by then,
    // awaits that result instead of starting the work. The runtime calls it at
    // start-up, while the boot's first procedures wait.
    void PrepareInitPackage();

    PlayMode playMode() const;
    const std::string& defaultPackageName() const;
    bool updatableWhilePlaying() const;
    DownloaderLimits downloaderLimits() const;

    // The version the boot is updating to (written by the version step, read
    // by the manifest step). Starts as the active local version.
    const std::string& packageVersion() const;
    void SetPackageVersion(std::string version);

    // --- packages (an empty packageName means the default package) ---

    // Sets the package up for the play mode. Every other package operation
    // and load fails until this has succeeded. A second call returns the
    // first operation, unless that one failed: then it tries again.
    InitPackageOperation InitPackage(const std::string& packageName = {});

    // GET <host>/<package>/<package>.version; appendTimeTicks adds "?t=<ticks>"
    // so that caches in between are bypassed. Fails with the error text of the
    // server request, or on a malformed version.
    RequestPackageVersionOperation RequestPackageVersion(bool appendTimeTicks = true,
                                                         int32_t timeoutSeconds = 60,
                                                         const std::string& packageName = {});

    // The version whose manifest is active locally; empty when none.
    std::string GetPackageVersion(const std::string& packageName = {}) const;

    // Fetches <package>_<version>.manifest and its .sig, verifies the signature
    // against the public key, parses it and makes it active for loads. The
    // local version is saved when autoSaveVersion is set (the cache keeps the
    // manifest and switches the active record atomically; web mode keeps it in
    // memory only).
    UpdatePackageManifestOperation UpdatePackageManifest(const std::string& packageVersion,
                                                         bool autoSaveVersion = true,
                                                         int32_t timeoutSeconds = 60,
                                                         const std::string& packageName = {});

    // A downloader for every bundle of the active manifest the cache lacks,
    // with the configured limits, or the given ones. It becomes the current
    // downloader. Outside host mode it has nothing to download.
    ResourceDownloaderOperation CreateResourceDownloader(const std::string& packageName = {});
    ResourceDownloaderOperation CreateResourceDownloader(DownloaderLimits limits,
                                                         const std::string& packageName = {});
    // The same downloader made off the main thread: the check of the cached
    // bundles, the count of what is missing and the download's records are
    // done on a worker (for thousands of bundles they took more than a
    // frame); when nothing is to be waited for and few bundles are missing it
    // is made at once, resolved before the call returns. Resolves on the main
    // thread, in the frame it is ready, with the operation, which then becomes
    // the current downloader; fails with what CreateResourceDownloader would
    // throw. With the configured limits.
    tasks::Completion<ResourceDownloaderOperation> PrepareResourceDownloader(
        const std::string& packageName = {});
    // The last downloader created; none before the first.
    std::optional<ResourceDownloaderOperation> currentDownloader() const;

    // Host mode: removes cached bundles, partial downloads and manifests that
    // neither the active manifest nor the saved version uses. Throws
    // ResourceError when the package has no cache (other modes, or before
    // initialisation) or the cache cannot be cleaned.
    CleanupResult ClearUnusedCacheFiles(const std::string& packageName = {});

    // Assets of the active manifest that carry tag, in manifest order (the
    // manifest's AssetInfo: address, bundle index, kind, tags). In editor
    // simulation, the content folder's assets as the packer would list them.
    std::vector<AssetInfo> GetAssetInfos(const std::string& tag,
                                         const std::string& packageName = {}) const;
    // The entry of one address, or none.
    std::optional<AssetInfo> GetAssetInfo(const std::string& address,
                                          const std::string& packageName = {}) const;

    // --- loads ---
    // Each successful load takes one reference on the cached asset;
    // UnloadAsset gives one back, and the last one removes it from the cache.

    // Awaitable: yields the asset, or null when it cannot be loaded (the
    // reason goes to the framework's log as a warning).
    tasks::Completion<AssetPtr> LoadAssetAsync(const std::string& address,
                                               AssetType type = AssetType::Object,
                                               const std::string& packageName = {});
    // Callback pair: success with the load duration in seconds, or failure
    // with status Failed and the error text.
    void LoadAssetAsync(const std::string& address, AssetType type,
                        const LoadAssetCallbacks& callbacks, std::any userData = {},
                        const std::string& packageName = {});
    // Single callback: the asset, or null.
    void LoadAssetAsync(const std::string& address, std::function<void(AssetPtr)> callback,
                        AssetType type = AssetType::TextAsset, const std::string& packageName = {});

    // Synchronous: null when the active manifest has no such address; throws
    // ResourceError when it has one but it cannot be served (bundle missing or
    // failing verification, wrong type, package not initialised).
    AssetPtr LoadAssetSync(const std::string& address, AssetType type = AssetType::Object,
                           const std::string& packageName = {});

    // Loads the scene template at address and instantiates it with
    // Engine::Instantiate; null when there is no such address. Throws
    // ResourceError like LoadAssetSync, or when the template is malformed.
    engine::SceneObject* InstantiateAsset(const std::string& address,
                                          engine::SceneObject* parent = nullptr,
                                          const std::string& packageName = {});

    // Gives back one reference; a null or unknown asset is ignored.
    void UnloadAsset(const AssetPtr& asset);
    // References held on a cached address (0 when not cached).
    int32_t CachedReferenceCount(const std::string& address,
                                 const std::string& packageName = {}) const;

    // --- built-in resources ---
    // Loads from the engine's resourcesFolder by path without extension
    // ("UI/Font/CALIBRI" finds "UI/Font/CALIBRI.ttf"); null when absent or the
    // path would leave the folder. With several candidates the first in name
    // order that suits type wins. Not cached; fromVerifiedBundle() is false.
    static AssetPtr LoadBuiltinResource(const engine::Engine& engine, const std::string& path,
                                        AssetType type = AssetType::Object);

private:
    void InitEditor(const std::string& name, InitPackageOperation op);
    void InitOffline(const std::string& name, InitPackageOperation op);
    void InitHost(const std::string& name, InitPackageOperation op);
    void InitWeb(const std::string& name, InitPackageOperation op);
    void FinishInit(const std::string& name, InitPackageOperation op);
    // The module's key, or null once op is failed for the reason it has none.
    const PublicKey* RequirePublicKey(const std::string& name, InitPackageOperation op);
    void ActivateManifest(const std::string& name, const std::string& version, std::string bytes,
                          std::string sig, UpdatePackageManifestOperation op, bool autoSaveVersion);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace manna::assets

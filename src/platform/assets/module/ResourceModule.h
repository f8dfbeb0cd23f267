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
//   downloader.timeoutSeconds  per-request timeout (default 60); the version,
//                              manifest and signature requests give each
//                              attempt this long too, within their step's limit
//   downloader.maxRetryAfterSeconds  the longest Retry-After waited for (default
//                              60); a longer one goes to the fallback host, or
//                              waits this long
//   maxManifestBytes       the largest manifest answer accepted (default 64 MiB)
// and "recovery.maxFailedLaunches": bad launches in a row after which a
// version is marked failed on this device (default 2; LaunchLog.h).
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
struct CachedPackage;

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
    // Bad launches in a row after which a version is marked failed.
    int32_t maxFailedLaunches = 2;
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
    // neither the active manifest, the saved version, nor the launch
    // bookkeeping's last good and last complete versions use. Throws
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

    // --- launch bookkeeping (host mode, default package; LaunchLog.h) ---
    // How a launch ended.
    enum class LaunchEnd { Good, Bad, Neither };
    // Attempts are recorded only once whoever ends them (the runtime's
    // launch watch) has switched this on: one never ended would count as bad.
    void EnableLaunchBookkeeping() { launchBookkeeping_ = true; }
    // Starts recording, on a worker, an attempt for the active version (the
    // fsyncs stay off the main thread). False when there is nothing to keep
    // (bookkeeping off, not host mode, no cache or no active manifest).
    bool BeginLaunch();
    // Blocks until the attempt BeginLaunch started is on disk (the caller
    // calls it right before the game logic's code runs). Its error text, or
    // empty.
    std::string AwaitLaunchRecord();
    // Ends the attempt on a worker; done (main thread) learns whether the
    // version is now marked failed, once the record is on disk. Nothing
    // without an attempt.
    void EndLaunch(LaunchEnd end, const std::string& cause,
                   std::function<void(bool markedFailed, const std::string& error)> done = {});
    // Ends the attempt as neither good nor bad before any game-logic code
    // ran (a download follows, or another version is played instead), so a
    // later BeginLaunch records the version then launched.
    void CancelLaunch();
    // The version of the attempt in progress; empty when none.
    std::string LaunchVersion() const;
    // The cache folder of the default package (host mode); empty otherwise.
    std::string LaunchFolder() const;
    // Crash reports the start-up found to send (a fallback, a native crash of
    // the last launch, an expired manifest): type and message, taken once.
    struct LaunchReport {
        std::string type;
        std::string message;
        bool fatal = false;
    };
    std::vector<LaunchReport> TakeLaunchReports();

    // Host mode, default package: when the update cannot finish, plays what
    // this device holds complete and verified: the active version when its
    // bundles are all in the cache, else the version active at start, else
    // the last version a launch started with (verified again; never a failed
    // one). Resolves on the main thread with the version made active, or
    // with an empty version and why there is none.
    struct PlayCachedResult {
        std::string version;
        std::string error;
    };
    tasks::Completion<PlayCachedResult> PlayCachedVersion();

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
    void TellRecovery(const CachedPackage& s);
    // The module's key, or null once op is failed for the reason it has none.
    const PublicKey* RequirePublicKey(const std::string& name, InitPackageOperation op);
    void ActivateManifest(const std::string& name, const std::string& version, std::string bytes,
                          std::string sig, UpdatePackageManifestOperation op, bool autoSaveVersion);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool launchBookkeeping_ = false;
};

}  // namespace manna::assets

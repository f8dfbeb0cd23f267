#include "platform/assets/ResourceModule.h"

#include <fmt/format.h>

#include "platform/engine/Engine.h"
#include "platform/framework/Settings.h"

namespace manna::assets {

namespace {

ResourceModule*& CurrentSlot() {
    static ResourceModule* current = nullptr;
    return current;
}

bool IsDevicePlatform(engine::RuntimePlatform platform) {
    return platform == engine::RuntimePlatform::Android ||
           platform == engine::RuntimePlatform::IPhonePlayer;
}

int32_t RequirePositive(const framework::Settings& s, const std::string& key, int32_t fallback,
                        int32_t minimum) {
    const int32_t value = s.GetInt(key, fallback);
    if (value < minimum)
        throw framework::SettingsError(
            fmt::format("Settings '{}': key '{}' must be at least {}, found {}", s.sourceName(),
                        key, minimum, value));
    return value;
}

}  // namespace

struct ResourceModule::Impl {
    ResourceModuleParams params;
    engine::Engine& engine;
    std::string packageVersion;
    std::optional<ResourceDownloaderOperation> downloader;
};

ResourceModuleParams ResourceModule::ParamsFromSettings(const framework::Settings& s,
                                                        const engine::Engine& engine) {
    ResourceModuleParams p;
    const int32_t mode =
        s.GetInt("resource.playMode", static_cast<int32_t>(PlayMode::OfflinePlayMode));
    if (mode < 0 || mode > 3)
        throw framework::SettingsError(
            fmt::format("Settings '{}': key 'resource.playMode' must be 0, 1, 2 or 3, found {}",
                        s.sourceName(), mode));
    p.playMode = static_cast<PlayMode>(mode);
    if (p.playMode == PlayMode::EditorSimulateMode && IsDevicePlatform(engine.platform()))
        p.playMode = PlayMode::OfflinePlayMode;
    p.packageName = s.GetString("resource.packageName", p.packageName);
    if (p.packageName.empty())
        throw framework::SettingsError(fmt::format(
            "Settings '{}': key 'resource.packageName' must not be empty", s.sourceName()));
    p.hostServerURL = s.GetString("resource.hostServerURL", "");
    p.fallbackHostServerURL = s.GetString("resource.fallbackHostServerURL", "");
    p.cacheFolder = s.GetPath("resource.cacheFolder", "cache");
    p.builtinPackageFolder = s.GetPath("resource.builtinPackageFolder", "");
    p.contentFolder = s.GetPath("resource.contentFolder", "");
    p.publicKey = s.GetString("resource.publicKey", "");
    p.updatableWhilePlaying = s.GetBool("resource.updatableWhilePlaying", false);
    p.downloader.maxConcurrent = RequirePositive(s, "resource.downloader.maxConcurrent", 10, 1);
    p.downloader.retry = RequirePositive(s, "resource.downloader.retry", 3, 0);
    p.downloader.timeoutSeconds = RequirePositive(s, "resource.downloader.timeoutSeconds", 60, 1);
    p.settings = &s;
    return p;
}

std::unique_ptr<ResourceModule> ResourceModule::CreateFromSettings(
    const framework::Settings& settings, engine::Engine& engine) {
    return std::make_unique<ResourceModule>(ParamsFromSettings(settings, engine), engine);
}

ResourceModule::ResourceModule(ResourceModuleParams params, engine::Engine& engine)
    : impl_(std::make_unique<Impl>(Impl{std::move(params), engine, {}, {}})) {
    CurrentSlot() = this;
}

ResourceModule::~ResourceModule() {
    if (CurrentSlot() == this)
        CurrentSlot() = nullptr;
}

ResourceModule* ResourceModule::Current() {
    return CurrentSlot();
}

PlayMode ResourceModule::playMode() const {
    return impl_->params.playMode;
}
const std::string& ResourceModule::defaultPackageName() const {
    return impl_->params.packageName;
}
bool ResourceModule::updatableWhilePlaying() const {
    return impl_->params.updatableWhilePlaying;
}
DownloaderLimits ResourceModule::downloaderLimits() const {
    return impl_->params.downloader;
}
const std::string& ResourceModule::packageVersion() const {
    return impl_->packageVersion;
}
void ResourceModule::SetPackageVersion(std::string version) {
    impl_->packageVersion = std::move(version);
}

}  // namespace manna::assets

// Interim bodies: every operation fails cleanly until the play modes land.
namespace manna::assets {
namespace {
const char* kPending = "Resource module operation is not available yet";
}
InitPackageOperation ResourceModule::InitPackage(const std::string&) {
    InitPackageOperation op;
    op.Fail(kPending);
    return op;
}
RequestPackageVersionOperation ResourceModule::RequestPackageVersion(bool, int32_t,
                                                                     const std::string&) {
    RequestPackageVersionOperation op;
    op.Fail(kPending);
    return op;
}
std::string ResourceModule::GetPackageVersion(const std::string&) const {
    return {};
}
UpdatePackageManifestOperation ResourceModule::UpdatePackageManifest(const std::string&, bool,
                                                                     int32_t, const std::string&) {
    UpdatePackageManifestOperation op;
    op.Fail(kPending);
    return op;
}
ResourceDownloaderOperation ResourceModule::CreateResourceDownloader(
    const std::string& packageName) {
    return CreateResourceDownloader(impl_->params.downloader, packageName);
}
ResourceDownloaderOperation ResourceModule::CreateResourceDownloader(DownloaderLimits,
                                                                     const std::string&) {
    ResourceDownloaderOperation op;
    impl_->downloader = op;
    return op;
}
std::optional<ResourceDownloaderOperation> ResourceModule::currentDownloader() const {
    return impl_->downloader;
}
std::vector<AssetInfo> ResourceModule::GetAssetInfos(const std::string&, const std::string&) const {
    return {};
}
std::optional<AssetInfo> ResourceModule::GetAssetInfo(const std::string&,
                                                      const std::string&) const {
    return {};
}
tasks::Completion<AssetPtr> ResourceModule::LoadAssetAsync(const std::string&, AssetType,
                                                           const std::string&) {
    tasks::Completion<AssetPtr> c;
    impl_->engine.Post([c]() mutable { c.Resolve(nullptr); });
    return c;
}
void ResourceModule::LoadAssetAsync(const std::string& address, AssetType,
                                    const LoadAssetCallbacks& callbacks, std::any userData,
                                    const std::string&) {
    impl_->engine.Post([address, callbacks, userData] {
        if (callbacks.failure)
            callbacks.failure(address, OperationStatus::Failed, kPending, userData);
    });
}
void ResourceModule::LoadAssetAsync(const std::string&, std::function<void(AssetPtr)> callback,
                                    AssetType, const std::string&) {
    impl_->engine.Post([callback] { callback(nullptr); });
}
AssetPtr ResourceModule::LoadAssetSync(const std::string&, AssetType, const std::string&) {
    throw ResourceError(kPending);
}
engine::SceneObject* ResourceModule::InstantiateAsset(const std::string&, engine::SceneObject*,
                                                      const std::string&) {
    throw ResourceError(kPending);
}
void ResourceModule::UnloadAsset(const AssetPtr&) {}
int32_t ResourceModule::CachedReferenceCount(const std::string&, const std::string&) const {
    return 0;
}
AssetPtr ResourceModule::LoadBuiltinResource(const engine::Engine&, const std::string&, AssetType) {
    return nullptr;
}
}  // namespace manna::assets

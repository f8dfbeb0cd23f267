// The resource module's settings, lifetime and tag queries. Its package
// operations are in ResourcePackageInit.cpp (initialisation per play mode),
// ResourceManifestUpdate.cpp (version, manifest, activation) and
// ResourceCachePlanning.cpp (downloader, clean-up); its loads in
// ResourceLoads.cpp; the helpers they share in ResourceModuleImpl.cpp.

#include "platform/assets/module/ResourceModule.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "platform/assets/module/ResourceModuleImpl.h"
#include "platform/assets/trust/Signature.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Log.h"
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

// resource.publicKey itself, or the text of the file resource.publicKeyFile
// names (a .pub file as `manna keygen` writes it).
std::string PublicKeyText(const framework::Settings& s) {
    const std::string text = s.GetString("resource.publicKey", "");
    if (s.GetString("resource.publicKeyFile", "").empty())
        return text;
    if (!text.empty())
        throw framework::SettingsError(
            fmt::format("Settings '{}': give 'resource.publicKey' or 'resource.publicKeyFile', "
                        "not both",
                        s.sourceName()));
    const std::string file = s.GetPath("resource.publicKeyFile", "");
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    if (in)
        bytes << in.rdbuf();
    if (!in || bytes.str().size() > 64 * 1024)
        throw framework::SettingsError(
            fmt::format("Settings '{}': key 'resource.publicKeyFile' names '{}', which cannot be "
                        "read as a key file",
                        s.sourceName(), file));
    return bytes.str();
}

}  // namespace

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
    p.publicKey = PublicKeyText(s);
    p.updatableWhilePlaying = s.GetBool("resource.updatableWhilePlaying", false);
    p.downloader.maxConcurrent = RequirePositive(s, "resource.downloader.maxConcurrent", 10, 1);
    p.downloader.retry = RequirePositive(s, "resource.downloader.retry", 3, 0);
    p.downloader.timeoutSeconds = RequirePositive(s, "resource.downloader.timeoutSeconds", 60, 1);
    p.downloader.maxRetryAfterSeconds =
        RequirePositive(s, "resource.downloader.maxRetryAfterSeconds", 60, 0);
    p.maxFailedLaunches = RequirePositive(s, "recovery.maxFailedLaunches", 2, 1);
    p.maxManifestBytes = RequirePositive(s, "resource.maxManifestBytes", 64 << 20, 1);
    p.settings = &s;
    return p;
}

std::unique_ptr<ResourceModule> ResourceModule::CreateFromSettings(
    const framework::Settings& settings, engine::Engine& engine) {
    return std::make_unique<ResourceModule>(ParamsFromSettings(settings, engine), engine);
}

namespace {

// Holds the running shell's module on a scene object that survives scene
// changes, so the module ends when the engine tears its objects down.
class ResourceModuleOwner : public engine::Component {
public:
    explicit ResourceModuleOwner(std::unique_ptr<ResourceModule> module)
        : module_(std::move(module)) {}
    ResourceModule& module() { return *module_; }

protected:
    void OnDestroy() override { module_.reset(); }

private:
    std::unique_ptr<ResourceModule> module_;
};

}  // namespace

ResourceModule& ResourceModule::StartFromSettings(const framework::Settings& settings,
                                                  engine::Engine& engine) {
    auto module = CreateFromSettings(settings, engine);
    auto* object = engine.CreateObject("ResourceModule");
    engine.DontDestroyOnLoad(object);
    return object->AddComponent<ResourceModuleOwner>(std::move(module))->module();
}

ResourceModule::ResourceModule(ResourceModuleParams params, engine::Engine& engine)
    : impl_(std::make_unique<Impl>(std::move(params), engine)) {
    CurrentSlot() = this;
}

ResourceModule::~ResourceModule() {
    if (CurrentSlot() == this)
        CurrentSlot() = nullptr;
    *impl_->alive = false;
    for (const auto& begun : impl_->begun)
        if (auto downloader = begun.lock())
            downloader->Abandon();
    std::unique_lock lock(impl_->jobsMutex);
    impl_->jobsDone.wait(lock, [this] { return impl_->jobs == 0; });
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

std::optional<ResourceDownloaderOperation> ResourceModule::currentDownloader() const {
    return impl_->downloader;
}

std::vector<AssetInfo> ResourceModule::GetAssetInfos(const std::string& tag,
                                                     const std::string& packageName) const {
    std::vector<AssetInfo> out;
    const auto* pkg = impl_->FindPackage(impl_->PackageName(packageName));
    if (!pkg)
        return out;
    if (pkg->layout)
        for (const auto* a : pkg->layout->AssetsWithTag(tag))
            out.push_back(a->info);
    if (pkg->manifest)
        for (const auto* a : pkg->manifest->AssetsWithTag(tag))
            out.push_back(*a);
    return out;
}

std::optional<AssetInfo> ResourceModule::GetAssetInfo(const std::string& address,
                                                      const std::string& packageName) const {
    const auto* pkg = impl_->FindPackage(impl_->PackageName(packageName));
    if (!pkg)
        return std::nullopt;
    if (pkg->layout)
        if (const auto* a = pkg->layout->FindAsset(address))
            return a->info;
    if (pkg->manifest)
        if (const auto* a = pkg->manifest->FindAsset(address))
            return *a;
    return std::nullopt;
}

}  // namespace manna::assets

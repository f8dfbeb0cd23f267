#include "GameMgr.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "ads/HostRoundTrip.h"
#include "device/DeviceServicesDemo.h"
#include "platform/assets/ResourceModule.h"
#include "platform/framework/Log.h"

namespace GameLogic {

namespace {
#ifdef MANNA_MODULE_LINKED
constexpr const char* kOrigin = "linked in";
#else
constexpr const char* kOrigin = "loaded";
#endif
}  // namespace

void GameMgr::Awake() {
    manna::framework::Log::Info(fmt::format("[GameMgr] The game has started (module {})", kOrigin));
}

void GameMgr::Start() {
    ReadConfig();
    MobileApp::Demo::RunHostRoundTrip();  // starts the reference host when asked
    QuickActionPlugin::Demo::RunDeviceServices();
}

void GameMgr::OnDestroy() {
    *alive_ = false;
}

void GameMgr::ReadConfig() {
    auto* resources = manna::assets::ResourceModule::Current();
    if (!resources) {
        manna::framework::Log::Error("[GameMgr] No resource module to read the configuration from");
        return;
    }
    resources->LoadAssetAsync(
        kConfigAddress,
        [this, alive = alive_](manna::assets::AssetPtr asset) {
            if (!*alive)
                return;  // destroyed while the load ran
            if (!asset) {
                manna::framework::Log::Error(
                    fmt::format("[GameMgr] Failed to read '{}': not loaded", kConfigAddress));
                return;
            }
            const auto config = nlohmann::json::parse(asset->text(), nullptr, false);
            if (!config.is_object() || !config.contains("title") || !config["title"].is_string()) {
                manna::framework::Log::Error(fmt::format(
                    "[GameMgr] Failed to read '{}': no string \"title\"", kConfigAddress));
            } else {
                title_ = config["title"].get<std::string>();
                manna::framework::Log::Info(
                    fmt::format("[GameMgr] Read '{}': title '{}'", kConfigAddress, *title_));
            }
            if (auto* module = manna::assets::ResourceModule::Current())
                module->UnloadAsset(asset);
        },
        manna::assets::AssetType::TextAsset);
}

}  // namespace GameLogic

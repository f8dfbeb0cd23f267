#include "GameMgr.h"

#include <fmt/format.h>

#include <exception>
#include <nlohmann/json.hpp>

#include "manna/ads/HostRoundTrip.h"
#include "manna/bridge/JavaHost.h"
#include "manna/bridge/MobileBase.h"
#include "manna/device/DeviceServicesDemo.h"
#include "manna/platform/assets/module/ResourceModule.h"
#include "manna/platform/framework/Log.h"
#include "manna/quiz/QuizDemo.h"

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
    // Once, before any ad, analytics, remote-config or device call: it picks
    // the native host (the empty one when there is none: here, when manna run
    // started no reference host) and registers the remote-config and ad
    // listeners. Without it every bridge call fails.
    try {
        MobileApp::MobileBase::Init(!MobileApp::JavaHost::IsRunning());
    } catch (const std::exception& e) {
        manna::framework::Log::Error(
            fmt::format("[GameMgr] The native host cannot be reached: {}; no host", e.what()));
        // Falls back to the empty host so that the demos below still have one. This call is
        // outside the try, so an exception here would leave Start before the configuration is
        // read.
        MobileApp::MobileBase::Init(true);
    }
    ReadConfig();
    MobileApp::Demo::RunHostRoundTrip();
    QuickActionPlugin::Demo::RunDeviceServices();
    Main::Question::Quiz::Demo::PlayScriptedSeries();
}

// The load callback holds its own shared_ptr to this flag, so it can still read it after the
// component is gone.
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
            // With exceptions off, malformed text gives a discarded value that is not an object,
            // so it ends in the same error as {"title": 5}. The contains test must precede the
            // const lookup, which requires the key to exist.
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

#pragma once
// The headless shell as the benchmarks of its frame start it: the built-in
// content, the UI stage for the 1080 x 1920 design, and the background panel
// one frame into its opening. The log is silenced so printing is not measured.

#include <memory>
#include <string>

#include "background/GameBgPanel.h"
#include "platform/engine/Engine.h"
#include "platform/ui/ContentScaler.h"
#include "platform/ui/StageCamera.h"

namespace bench {

constexpr float kFrame = 1.0f / 60.0f;

// storePath: the key-value store's file (empty: in memory).
inline std::unique_ptr<manna::engine::Engine> LaunchOpening(const std::string& storePath = {}) {
    manna::engine::EngineParams params;
    params.keyValueStorePath = storePath;
    params.resourcesFolder = std::string(MANNA_SOURCE_DIR) + "/content/builtin";
    auto engine = std::make_unique<manna::engine::Engine>(params);
    engine->log().SetSink([](manna::engine::LogType, const std::string&) {});
    auto* stage = engine->CreateObject("Stage Camera");
    stage->AddComponent<manna::ui::StageCamera>();
    auto* scaler = stage->AddComponent<manna::ui::ContentScaler>();
    scaler->SetScaleMode(manna::ui::ScaleMode::ScaleWithScreenSize);
    scaler->SetDesignResolution(1080, 1920);
    engine->CreateObject("GameBgPanel")->AddComponent<View::UI::Panel::Bg::GameBgPanel>();
    engine->Step(kFrame);  // the opening starts
    return engine;
}

}  // namespace bench

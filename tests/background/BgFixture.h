/*
 * Builds an engine for a chosen screen size and resources folder and keeps what it logs. The
 * constructor creates the engine, hooks its log, then sets up the stage; a test adds the panel
 * itself, so it can prepare the engine first. Logged lines collect in one list, read whole or by
 * type.
 */
#pragma once
// An engine over the shipped built-in resources, with the portrait stage that
// launch sets up, and a record of the engine's log.

#include <memory>
#include <string>
#include <vector>

#include "background/GameBgPanel.h"
#include "platform/engine/Engine.h"
#include "platform/ui/ContentScaler.h"
#include "platform/ui/StageCamera.h"

namespace manna::testing {

struct LogLine {
    engine::LogType type;
    std::string text;
};

class BgFixture {
public:
    explicit BgFixture(int32_t width = 1080, int32_t height = 1920,
                       std::string resources = BuiltinFolder()) {
        engine::EngineParams params;
        params.screenWidth = width;
        params.screenHeight = height;
        params.resourcesFolder = std::move(resources);
        engine = std::make_unique<engine::Engine>(params);
        // Hooked before the stage is built, so lines logged during that setup are kept too. The
        // sink holds this fixture's address, so the fixture must stay where it was constructed.
        engine->log().SetSink([this](engine::LogType type, const std::string& m) {
            log.push_back({type, m});
        });
        auto* stage = engine->CreateObject("Stage Camera");
        stage->AddComponent<ui::StageCamera>();
        auto* scaler = stage->AddComponent<ui::ContentScaler>();
        scaler->SetScaleMode(ui::ScaleMode::ScaleWithScreenSize);
        scaler->SetScreenMatchMode(ui::ScreenMatchMode::MatchWidthOrHeight);
        // The design size stays 1080 x 1920 for every screen, so a 1200 x 1920 fixture tests a
        // wider shape against the same design.
        scaler->SetDesignResolution(1080, 1920);
    }

    static std::string BuiltinFolder() {
        return std::string(MANNA_SOURCE_DIR) + "/content/builtin";
    }

    // Adds the panel as launch does.
    View::UI::Panel::Bg::GameBgPanel* AddPanel() {
        return engine->CreateObject("GameBgPanel")
            ->AddComponent<View::UI::Panel::Bg::GameBgPanel>();
    }

    std::vector<std::string> Lines(engine::LogType type) const {
        std::vector<std::string> lines;
        for (const auto& l : log)
            if (l.type == type)
                lines.push_back(l.text);
        return lines;
    }

    std::unique_ptr<engine::Engine> engine;
    std::vector<LogLine> log;
};

}  // namespace manna::testing

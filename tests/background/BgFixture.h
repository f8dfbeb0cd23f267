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
#include "support/LogCapture.h"
#include "support/Stage.h"

namespace manna::testing {

class BgFixture {
public:
    explicit BgFixture(int32_t width = 1080, int32_t height = 1920,
                       std::string resources = BuiltinFolder()) {
        engine::EngineParams params;
        params.screenWidth = width;
        params.screenHeight = height;
        params.resourcesFolder = std::move(resources);
        engine = std::make_unique<engine::Engine>(params);
        log.Attach(engine->log());
        AddPortraitStage(*engine)->SetScreenMatchMode(ui::ScreenMatchMode::MatchWidthOrHeight);
    }

    static std::string BuiltinFolder() {
        return std::string(MANNA_SOURCE_DIR) + "/content/builtin";
    }

    // Adds the panel as launch does.
    View::UI::Panel::Bg::GameBgPanel* AddPanel() {
        return engine->CreateObject("GameBgPanel")
            ->AddComponent<View::UI::Panel::Bg::GameBgPanel>();
    }

    std::vector<std::string> Lines(engine::LogType type) const { return log.Texts(type); }

    std::unique_ptr<engine::Engine> engine;
    LogCapture log;
};

}  // namespace manna::testing

#pragma once
// The portrait stage as the shell's start-up builds it, for tests that show UI:
// a "Stage Camera" object with the stage camera and a content scaler that
// scales with the screen to the 1080 x 1920 design.

#include "platform/engine/Engine.h"
#include "platform/ui/ContentScaler.h"
#include "platform/ui/StageCamera.h"

namespace manna::testing {

// Returns the scaler, for a test to change further.
inline ui::ContentScaler* AddPortraitStage(engine::Engine& engine) {
    auto* stage = engine.CreateObject("Stage Camera");
    stage->AddComponent<ui::StageCamera>();
    auto* scaler = stage->AddComponent<ui::ContentScaler>();
    scaler->SetScaleMode(ui::ScaleMode::ScaleWithScreenSize);
    scaler->SetDesignResolution(1080, 1920);
    return scaler;
}

}  // namespace manna::testing

#include "boot/StageHelper.h"

#include "platform/engine/Engine.h"
#include "platform/ui/ContentScaler.h"
#include "platform/ui/StageCamera.h"

namespace Main {

void StageHelper::SetStage() {
    auto* stage = manna::engine::Engine::Require().Find("Stage Camera");
    if (!stage->GetComponent<manna::ui::StageCamera>())
        stage->AddComponent<manna::ui::StageCamera>();
    auto* scaler = stage->GetComponent<manna::ui::ContentScaler>();
    if (!scaler)
        scaler = stage->AddComponent<manna::ui::ContentScaler>();
    scaler->SetScaleMode(manna::ui::ScaleMode::ScaleWithScreenSize);
    scaler->SetScreenMatchMode(manna::ui::ScreenMatchMode::MatchWidthOrHeight);
    scaler->SetDesignResolution(1080, 1920);
}

}  // namespace Main

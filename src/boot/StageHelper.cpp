#include "boot/StageHelper.h"

#include "platform/engine/Engine.h"
#include "platform/framework/Log.h"
#include "platform/ui/ContentScaler.h"
#include "platform/ui/StageCamera.h"

namespace Main {

void StageHelper::SetStage() {
    auto* stage = manna::engine::Engine::Require().Find("Stage Camera");
    if (!stage) {
        // The start scene provides the object; without it there is no stage
        // to set, which is an error to see, not a crash.
        manna::framework::Log::Error(
            "Failed to set the UI stage: the scene has no 'Stage Camera' object");
        return;
    }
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

/*
 * Turns the pixel screen size into UI units with the root's scale of each axis, then lets the
 * height/width ratio decide which side of the art must fit exactly.
 */
#include "background/GameBgScaleHelper.h"

#include "platform/engine/Engine.h"
#include "platform/ui/Root.h"

namespace Main::GameBg {

namespace {
// 2170 / 1080 in single precision.
constexpr float kDesignRatio = 2.0092592f;

float ScreenWidth() {
    return static_cast<float>(manna::engine::Engine::Require().screenWidth());
}
float ScreenHeight() {
    return static_cast<float>(manna::engine::Engine::Require().screenHeight());
}
}  // namespace

float GameBgScaleHelper::GetBgScale() {
    auto& root = manna::ui::Root::Instance();
    const float logicalWidth = ScreenWidth() / root.scaleX();
    const float logicalHeight = ScreenHeight() / root.scaleY();
    const float ratio = logicalHeight / logicalWidth;
    // A logical 1080 x 1920 screen has ratio 1.78, so width decides and gives 1; height would give
    // 0.885 and leave gaps at the sides.
    if (ratio < kDesignRatio)
        return logicalWidth / DesignWidth;
    if (ratio > kDesignRatio)
        return logicalHeight / DesignHeight;
    return 1.0f;
}

float GameBgScaleHelper::GetMinAspectRatio() {
    return 0.5882353f;
}

float GameBgScaleHelper::GetAspectRatio() {
    return ScreenWidth() / ScreenHeight();
}

float GameBgScaleHelper::GetAspectRatio2() {
    return ScreenHeight() / ScreenWidth();
}

}  // namespace Main::GameBg

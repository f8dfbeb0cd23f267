#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "boot/StageHelper.h"
#include "platform/engine/Engine.h"
#include "platform/ui/ContentScaler.h"
#include "platform/ui/StageCamera.h"
#include "support/LogCapture.h"

using namespace manna;

// SetStage must configure the stage camera object for the portrait design,
// adding the missing components once and keeping the scaler's other values.
TEST(StageHelper, ConfiguresThePortraitStage) {
    engine::Engine engine;
    auto* stage = engine.CreateObject("Stage Camera");
    auto* preset = stage->AddComponent<ui::ContentScaler>();
    // 0.25 serves as a marker: finding it again at the end shows that SetStage kept this scaler
    // and did not reset its match value.
    preset->SetMatchWidthOrHeight(0.25f);
    Main::StageHelper::SetStage();
    Main::StageHelper::SetStage();

    auto* camera = stage->GetComponent<ui::StageCamera>();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(ui::StageCamera::Main(), camera);
    EXPECT_EQ(camera->scaler(), preset);
    // Two components after two calls: the scaler added above and one camera. A second call that
    // added its components again would raise the count.
    EXPECT_EQ(stage->components().size(), 2u);
    EXPECT_EQ(preset->scaleMode(), ui::ScaleMode::ScaleWithScreenSize);
    EXPECT_EQ(preset->screenMatchMode(), ui::ScreenMatchMode::MatchWidthOrHeight);
    EXPECT_EQ(preset->designResolutionX(), 1080);
    EXPECT_EQ(preset->designResolutionY(), 1920);
    EXPECT_FLOAT_EQ(preset->matchWidthOrHeight(), 0.25f);
}

// A scene without the stage camera object must get a clear error, not a crash.
TEST(StageHelper, MissingStageCameraIsAnError) {
    engine::Engine engine;
    manna::testing::LogCapture logged(engine.log());
    Main::StageHelper::SetStage();
    ASSERT_EQ(logged.Texts(engine::LogType::Error).size(), 1u);
    EXPECT_NE(logged.Texts(engine::LogType::Error)[0].find("'Stage Camera'"), std::string::npos);
    EXPECT_EQ(ui::StageCamera::Main(), nullptr);
}

// The content scale the UI root reads must follow the scaler's mode, match
// value and design resolution for each screen size.
TEST(ContentScaler, ScaleForScreenSizes) {
    // Against the 1080x1920 design, a 2160x1920 screen has a width ratio of 2 and a height ratio
    // of 1. Match 0 takes the width (2), match 1 the height (1), and 0.5 blends them
    // geometrically: 2^0.5 * 1^0.5 = sqrt(2). Expand takes the smaller ratio, Shrink the larger. A
    // zero width falls back to 1, and ConstantPixelSize stays at 1 even on a half-size screen.
    struct Case {
        ui::ScaleMode mode;
        ui::ScreenMatchMode match;
        float matchValue;
        int32_t width, height;
        float expected;
    } cases[] = {
        {ui::ScaleMode::ScaleWithScreenSize, ui::ScreenMatchMode::MatchWidthOrHeight, 0, 1080, 1920,
         1.0f},
        {ui::ScaleMode::ScaleWithScreenSize, ui::ScreenMatchMode::MatchWidthOrHeight, 0, 540, 960,
         0.5f},
        {ui::ScaleMode::ScaleWithScreenSize, ui::ScreenMatchMode::MatchWidthOrHeight, 0, 2160, 1920,
         2.0f},
        {ui::ScaleMode::ScaleWithScreenSize, ui::ScreenMatchMode::MatchWidthOrHeight, 1, 2160, 1920,
         1.0f},
        {ui::ScaleMode::ScaleWithScreenSize, ui::ScreenMatchMode::MatchWidthOrHeight, 0.5f, 2160,
         1920, std::sqrt(2.0f)},
        {ui::ScaleMode::ScaleWithScreenSize, ui::ScreenMatchMode::Expand, 0, 2160, 1920, 1.0f},
        {ui::ScaleMode::ScaleWithScreenSize, ui::ScreenMatchMode::Shrink, 0, 2160, 1920, 2.0f},
        {ui::ScaleMode::ScaleWithScreenSize, ui::ScreenMatchMode::MatchWidthOrHeight, 0, 0, 1920,
         1.0f},
        {ui::ScaleMode::ConstantPixelSize, ui::ScreenMatchMode::MatchWidthOrHeight, 0, 540, 960,
         1.0f},
    };
    for (const auto& c : cases) {
        ui::ContentScaler scaler;
        scaler.SetScaleMode(c.mode);
        scaler.SetScreenMatchMode(c.match);
        scaler.SetMatchWidthOrHeight(c.matchValue);
        scaler.SetDesignResolution(1080, 1920);
        EXPECT_NEAR(scaler.ContentScaleFor(c.width, c.height), c.expected, 1e-5)
            << ui::ToString(c.mode) << " " << ui::ToString(c.match) << " " << c.width << "x"
            << c.height;
    }
    // A value outside the named modes must still print, as its number.
    EXPECT_EQ(ui::ToString(static_cast<ui::ScaleMode>(9)), "9");
}

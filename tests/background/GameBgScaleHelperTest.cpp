#include <gtest/gtest.h>

#include "background/GameBgScaleHelper.h"
#include "platform/engine/Engine.h"
#include "platform/ui/ContentScaler.h"
#include "platform/ui/StageCamera.h"
#include "support/Stage.h"

using Main::GameBg::GameBgScaleHelper;
using namespace manna;

// The background scale must be exact in single precision at the edges: the
// width fills wider screens, the height taller ones, and an exact match
// (540 x 1085) gives 1, not 0.5.
TEST(GameBgScaleHelper, BgScaleEdgeValues) {
    struct Case {
        int32_t width, height;
        float expected;
    } cases[] = {{1080, 1920, 1.0f},
                 {1080, 2400, 1.1059908f},
                 {1200, 2170, 1.1111112f},
                 {540, 1085, 1.0f},
                 {1080, 2170, 1.0f}};
    for (const auto& c : cases) {
        engine::EngineParams params;
        params.screenWidth = c.width;
        params.screenHeight = c.height;
        engine::Engine engine(params);  // no stage: the UI root's scale is 1
        EXPECT_EQ(GameBgScaleHelper::GetBgScale(), c.expected) << c.width << " x " << c.height;
    }
}

// The scale must work on the logical size: pixels over the UI root's content
// scale, as the stage's scaler sets it.
TEST(GameBgScaleHelper, BgScaleUsesTheContentScale) {
    engine::EngineParams params;
    params.screenWidth = 2160;
    params.screenHeight = 4800;
    engine::Engine engine(params);
    manna::testing::AddPortraitStage(engine);
    EXPECT_EQ(GameBgScaleHelper::GetBgScale(), 1.1059908f);  // logical 1080 x 2400
}

// The tall-screen test must hold at and below 10/17 exactly, in single
// precision (1080 x 1836 is equal), and the ratios must be pixel ratios.
TEST(GameBgScaleHelper, AspectEdgeValues) {
    struct Case {
        int32_t width, height;
        float aspect;
        bool tall;
    } cases[] = {
        {1080, 1920, 0.5625f, true}, {1080, 1836, 0.5882353f, true}, {1200, 1920, 0.625f, false}};
    EXPECT_EQ(GameBgScaleHelper::GetMinAspectRatio(), 0.5882353f);
    for (const auto& c : cases) {
        engine::EngineParams params;
        params.screenWidth = c.width;
        params.screenHeight = c.height;
        engine::Engine engine(params);
        EXPECT_EQ(GameBgScaleHelper::GetAspectRatio(), c.aspect);
        EXPECT_EQ(GameBgScaleHelper::GetAspectRatio() <= GameBgScaleHelper::GetMinAspectRatio(),
                  c.tall);
        EXPECT_EQ(GameBgScaleHelper::GetAspectRatio2(),
                  static_cast<float>(c.height) / static_cast<float>(c.width));
    }
}

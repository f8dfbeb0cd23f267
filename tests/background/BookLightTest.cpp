#include <gtest/gtest.h>

#include "BgFixture.h"
#include "background/BookLightHelper.h"
#include "platform/framework/Timers.h"
#include "platform/tween/Ease.h"

using namespace manna;
using Main::BookLightHelper;
using View::UI::Panel::Bg::GameBgPanel;

namespace {
struct Lights {
    manna::testing::BgFixture bg;
    GameBgPanel* panel;
    Lights(int32_t w, int32_t h) : bg(w, h), panel(bg.AddPanel()) {}
    float Alpha(const char* name) { return panel->GetSkel(name)->skeleton().a(); }
    bool Visible(const char* name) { return panel->SelfNode->GetChild(name)->visible(); }
    std::shared_ptr<skeleton::TrackEntry> Current(const char* name) {
        return panel->GetSkel(name)->state().GetCurrent(0);
    }
};
}  // namespace

// A tall screen (1080 x 1920) must drive both lower and upper lights through
// the whole opening; a wide one (1200 x 1920) only the upper, the lower one
// staying hidden, dark and still; the second upper light is never used.
TEST(BookLightHelper, TallAndWideScreensChooseTheLights) {
    struct Case {
        int32_t width;
        bool lower;
    } cases[] = {{1080, true}, {1200, false}};
    for (const auto& c : cases) {
        Lights lights(c.width, 1920);
        EXPECT_EQ(BookLightHelper::IsShowLight_d(), c.lower);
        EXPECT_TRUE(lights.Visible("booklight_u"));
        EXPECT_EQ(lights.Visible("booklight_d"), c.lower);
        EXPECT_FALSE(lights.Visible("booklight_u2"));
        lights.bg.engine->RunFor(3.5, 0.25f);
        EXPECT_EQ(lights.Alpha("booklight_u"), 1.0f);
        EXPECT_EQ(lights.Alpha("booklight_d"), c.lower ? 1.0f : 0.0f) << c.width;
        EXPECT_EQ(lights.Current("booklight_d") != nullptr, c.lower) << c.width;
        EXPECT_EQ(lights.Alpha("booklight_u2"), 0.0f);
        EXPECT_EQ(lights.Current("booklight_u2"), nullptr);
    }
}

// Home to game: the lights go to 1 at once, then fade out over 0.37 s after
// 0.5 s.
TEST(BookLightHelper, HomeToGameFadesOut) {
    Lights lights(1080, 1920);
    lights.bg.engine->RunFor(4.0, 0.25f);
    BookLightHelper::PlayHome2Game();
    EXPECT_EQ(lights.Alpha("booklight_d"), 1.0f);
    lights.bg.engine->RunFor(0.5, 0.25f);
    EXPECT_EQ(lights.Alpha("booklight_u"), 1.0f);
    lights.bg.engine->RunFor(0.5, 0.25f);
    EXPECT_EQ(lights.Alpha("booklight_u"), 0.0f);
    EXPECT_EQ(lights.Alpha("booklight_d"), 0.0f);
}

// Game to home twice in quick succession must start two timers per light and
// both fades must run; each starts 1.9 s later and lasts 0.37 s.
TEST(BookLightHelper, GameToHomeTwiceRunsBothFades) {
    Lights lights(1080, 1920);
    lights.bg.engine->RunFor(4.0, 0.25f);
    auto& timers = framework::Timers::Instance();
    const size_t before = timers.PendingCount();
    BookLightHelper::PlayGame2Home();
    lights.bg.engine->Step(0.25f);
    BookLightHelper::PlayComplete2Home();
    EXPECT_EQ(timers.PendingCount(), before + 4);
    EXPECT_EQ(lights.Alpha("booklight_u"), 0.0f);
    lights.bg.engine->RunFor(1.75, 0.25f);  // 6.0: the first timer (due 5.9) fires, its fade starts
    EXPECT_EQ(lights.Alpha("booklight_u"), 0.0f);
    // 6.5: the first fade has ended at 1, the second (started 6.25) is a
    // quarter second in and, running later, sets the alpha.
    lights.bg.engine->RunFor(0.5, 0.25f);
    const float second = tween::Evaluate(tween::Ease::InOutSine, 0.25f / 0.37f);
    EXPECT_NEAR(lights.Alpha("booklight_u"), second, 1e-6f);
    EXPECT_NEAR(lights.Alpha("booklight_d"), second, 1e-6f);
    lights.bg.engine->RunFor(0.25, 0.25f);
    EXPECT_EQ(lights.Alpha("booklight_u"), 1.0f);
    EXPECT_EQ(lights.Alpha("booklight_d"), 1.0f);
    EXPECT_EQ(timers.PendingCount(), before);
}

// The instant form drops the lights to 0 and brings them back to 1 on the
// next timer tick.
TEST(BookLightHelper, SetGameToHomeIsBackOnTheNextTick) {
    Lights lights(1080, 1920);
    lights.bg.engine->RunFor(4.0, 0.25f);
    BookLightHelper::SetGame2Home();
    EXPECT_EQ(lights.Alpha("booklight_u"), 0.0f);
    EXPECT_EQ(lights.Alpha("booklight_d"), 0.0f);
    lights.bg.engine->Step(0.25f);
    EXPECT_EQ(lights.Alpha("booklight_u"), 1.0f);
    EXPECT_EQ(lights.Alpha("booklight_d"), 1.0f);
    BookLightHelper::PlayGame2Complete();
    BookLightHelper::PlayComplete2Game();
    EXPECT_EQ(lights.Alpha("booklight_u"), 1.0f);
}

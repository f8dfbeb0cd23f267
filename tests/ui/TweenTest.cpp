#include <gtest/gtest.h>

#include <stdexcept>

#include <vector>

#include "platform/engine/Engine.h"
#include "platform/tween/Tween.h"
#include "support/LogCapture.h"

using namespace manna;

// Eases must start at 0 and end at 1 exactly, and in-out-sine must be the
// half-cosine curve, or fades jump at their ends.
TEST(Ease, EndpointsAndInOutSineShape) {
    for (auto ease :
         {tween::Ease::Linear, tween::Ease::InSine, tween::Ease::OutSine, tween::Ease::InOutSine,
          tween::Ease::InQuad, tween::Ease::OutQuad, tween::Ease::InOutQuad, tween::Ease::InCubic,
          tween::Ease::OutCubic, tween::Ease::InOutCubic, tween::Ease::InBack, tween::Ease::OutBack,
          tween::Ease::InOutBack}) {
        EXPECT_NEAR(tween::Evaluate(ease, 0.0f), 0.0f, 1e-6f) << tween::ToString(ease);
        EXPECT_NEAR(tween::Evaluate(ease, 1.0f), 1.0f, 1e-6f) << tween::ToString(ease);
        EXPECT_EQ(tween::ParseEase(tween::ToString(ease)), ease);
    }
    EXPECT_FLOAT_EQ(tween::Evaluate(tween::Ease::InOutSine, 0.5f), 0.5f);
    EXPECT_NEAR(tween::Evaluate(tween::Ease::InOutSine, 0.25f), 0.1464466f, 1e-6f);
    EXPECT_FALSE(tween::ParseEase("Bouncy"));
    EXPECT_EQ(tween::ToString(static_cast<tween::Ease>(99)), "99");
}

// A tween must advance in scaled time from the moment it is made: applied at
// its start value in the frame it was made, ended exactly at its duration,
// frozen at time scale 0, and its completion callback run once.
TEST(Tween, AdvancesInScaledTimeFromItsCreation) {
    engine::Engine engine;
    std::vector<float> values;
    int completed = 0;
    engine.Step(0.25f);
    auto t = tween::TweenFloat(0, 1, 1, [&](float v) { values.push_back(v); });
    t->SetEase(tween::Ease::Linear).OnComplete([&] { ++completed; });
    engine.Step(0.25f);  // time already spent before creation does not count
    EXPECT_EQ(values, std::vector<float>({0.25f}));
    engine.SetTimeScale(0);
    engine.Step(0.25f);
    EXPECT_EQ(values.back(), 0.25f);
    engine.SetTimeScale(2);
    engine.Step(0.25f);
    EXPECT_EQ(values.back(), 0.75f);
    engine.Step(0.25f);
    EXPECT_EQ(values.back(), 1.0f);
    EXPECT_EQ(completed, 1);
    engine.Step(0.25f);
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(t->IsActive());
    EXPECT_EQ(tween::TweenManager::Instance().PlayingCount(), 0u);
}

// A tween made inside a frame is applied at elapsed 0 in that frame, so an
// undelayed zero-length tween lands on its end value in the same frame.
TEST(Tween, MadeDuringAFrameStartsInThatFrame) {
    engine::Engine engine;
    float value = -1;
    auto* object = engine.CreateObject("host");
    struct Maker : engine::Component {
        float* out;
        bool made = false;
        void Update() override {
            if (made)
                return;
            made = true;
            tween::TweenFloat(0, 1, 0, [this](float v) { *out = v; });
        }
    };
    object->AddComponent<Maker>()->out = &value;
    engine.Step(0.5f);
    EXPECT_EQ(value, 1.0f);
}

// A sequence must wait out its start delay, then run its appended tween and
// only afterwards its callback; a killed sequence runs neither.
TEST(Sequence, DelayThenTweenThenCallback) {
    engine::Engine engine;
    std::vector<std::string> events;
    auto s = tween::NewSequence();
    s->SetDelay(1.0f);
    auto fade = tween::TweenFloat(
        0, 1, 0.5f, [&](float v) { events.push_back("v" + std::to_string(v).substr(0, 4)); });
    fade->SetEase(tween::Ease::Linear);
    s->Append(fade);
    s->AppendCallback([&] { events.push_back("end"); });
    EXPECT_FLOAT_EQ(s->Duration(), 0.5f);
    engine.Step(0.5f);
    engine.Step(0.5f);  // elapsed 1.0: the tween starts at 0
    engine.Step(0.25f);
    engine.Step(0.25f);
    EXPECT_EQ(events, std::vector<std::string>({"v0.00", "v0.50", "v1.00", "end"}));

    bool ran = false;
    auto killed = tween::NewSequence();
    killed->AppendInterval(0.5f).AppendCallback([&] { ran = true; });
    engine.Step(0.25f);
    killed->Kill();
    engine.Step(1.0f);
    EXPECT_FALSE(ran);
}

// Inserted items overlap on the timeline; a frame that jumps past a whole
// tween still lands it on its end value.
TEST(Sequence, InsertedItemsOverlapAndLargeStepsLandOnTheEnd) {
    engine::Engine engine;
    float a = 0, b = 0;
    auto s = tween::NewSequence();
    s->Insert(0, tween::TweenFloat(0, 10, 1, [&](float v) { a = v; }));
    s->Insert(0.5f, tween::TweenFloat(0, 20, 1, [&](float v) { b = v; }));
    EXPECT_FLOAT_EQ(s->Duration(), 1.5f);
    engine.Step(0.25f);  // birth frame
    engine.Step(5.0f);
    EXPECT_EQ(a, 10.0f);
    EXPECT_EQ(b, 20.0f);
    EXPECT_TRUE(s->IsComplete());
}

// A tween whose callback throws is logged; the other tweens still advance.
TEST(TweenManager, ThrowingCallbackIsLoggedAndOthersAdvance) {
    engine::Engine engine;
    manna::testing::LogCapture logged(engine.log());
    tween::TweenFloat(0, 1, 0.1f, [](float) {}).get()->OnComplete([] {
        throw std::runtime_error("callback broke");
    });
    float value = 0;
    tween::TweenFloat(0, 1, 0.2f, [&](float v) { value = v; });
    engine.RunFor(0.3, 0.05f);
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(logged.Texts(engine::LogType::Exception),
              std::vector<std::string>{"Tween callback failed: callback broke"});
}

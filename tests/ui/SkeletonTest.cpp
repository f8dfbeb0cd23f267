#include <gtest/gtest.h>

#include "platform/engine/Engine.h"
#include "platform/skeleton/SkeletonAnimation.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace manna;
using skeleton::SkeletonData;

namespace {

std::shared_ptr<const SkeletonData> BookData() {
    return SkeletonData::Parse(nlohmann::json::parse(R"({
        "skeleton": "book", "defaultMix": 0.2,
        "slots": [{"name": "cover", "color": [1, 0.5, 0.25, 1]}, {"name": "logo"}],
        "animations": [{"name": "come", "duration": 2}, {"name": "idle", "duration": 1}],
        "mixes": [{"from": "idle", "to": "come", "duration": 0.4}]})"),
                               "book");
}

struct SkeletonFixture : ::testing::Test {
    engine::Engine engine;
    skeleton::SkeletonAnimation* skel = nullptr;
    void SetUp() override {
        skel = engine.CreateObject("book")->AddComponent<skeleton::SkeletonAnimation>();
        skel->Initialize(BookData());
    }
};

}  // namespace

// Malformed data files must be refused with a message naming the file and
// the fault, never half-read.
TEST(SkeletonData, RefusesMalformedDataWithReason) {
    struct Case {
        const char* json;
        const char* reason;
    } cases[] = {
        {R"([1])", "not a JSON object"},
        {R"({})", "no \"animations\" array"},
        {R"({"skeleton": 7777, "animations": []})", "\"skeleton\" is not a name"},
        {R"({"animations": [{"duration": 1}]})", "an animation has no name"},
        {R"({"animations": [{"name": "a", "duration": -1}]})", "duration of 'a' is negative"},
        {R"({"animations": [{"name": "a"}, {"name": "a"}]})", "animation 'a' is listed twice"},
        {R"({"animations": [], "slots": [{"name": "s", "color": [1, 1]}]})",
         "colour of slot 's' is not an RGBA array"},
    };
    for (const auto& c : cases) {
        try {
            SkeletonData::Parse(nlohmann::json::parse(c.json), "x.json");
            ADD_FAILURE() << c.json;
        } catch (const skeleton::SkeletonDataError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Failed to load skeleton data 'x.json': ") + c.reason);
        }
    }
}

// A queued animation with delay 0 must take over when the one before it ends,
// less the mix time, carrying the overshoot; a set animation drops the queue.
TEST_F(SkeletonFixture, QueuedEntryTakesOverAtEndLessMix) {
    auto come = skel->state().SetAnimation(0, "come", false);
    auto idle = skel->state().AddAnimation(0, "idle", true, 0);
    ASSERT_TRUE(come && idle);
    EXPECT_FLOAT_EQ(idle->delay(), 1.8f);
    engine.Step(1.0f);
    EXPECT_EQ(skel->state().GetCurrent(0), come);
    engine.Step(0.85f);
    EXPECT_EQ(skel->state().GetCurrent(0), idle);
    EXPECT_NEAR(idle->trackTime(), 0.05f, 1e-5f);
    EXPECT_EQ(idle->mixingFrom(), come);
    engine.Step(1.0f);
    EXPECT_EQ(idle->mixingFrom(), nullptr);
    EXPECT_NEAR(idle->AnimationTime(), 0.05f, 1e-5f);  // looped

    skel->state().AddAnimation(0, "come", false, 0);
    auto replaced = skel->state().SetAnimation(0, "come", false);
    EXPECT_TRUE(skel->state().Queue(0).empty());
    EXPECT_FLOAT_EQ(replaced->mixDuration(), 0.4f);  // the listed idle -> come mix
}

// Time scale, reverse and completion callbacks shape what the pose shows.
TEST_F(SkeletonFixture, TimeScaleReverseAndCompletion) {
    auto come = skel->state().SetAnimation(0, "come", false);
    int completions = 0;
    come->Complete = [&](skeleton::TrackEntry&) { ++completions; };
    come->SetReverse(true);
    skel->state().SetTimeScale(0.5f);
    engine.Step(1.0f);
    EXPECT_FLOAT_EQ(come->trackTime(), 0.5f);
    EXPECT_FLOAT_EQ(come->AnimationTime(), 1.5f);
    engine.SetTimeScale(0);
    engine.Step(1.0f);
    EXPECT_FLOAT_EQ(come->trackTime(), 0.5f);
    engine.SetTimeScale(1);
    engine.Step(4.0f);
    EXPECT_TRUE(come->IsComplete());
    EXPECT_FLOAT_EQ(come->AnimationTime(), 0.0f);  // reversed end
    EXPECT_EQ(completions, 1);
}

// Unknown animation names must give none and an error line, not a crash.
TEST_F(SkeletonFixture, UnknownAnimationIsReported) {
    manna::testing::LogCapture logged(engine.log());
    EXPECT_EQ(skel->state().SetAnimation(0, "dance", true), nullptr);
    EXPECT_EQ(skel->state().AddAnimation(-1, "idle", true, 0), nullptr);
    EXPECT_EQ(logged.Texts(engine::LogType::Error),
              std::vector<std::string>(
                  {"Animation not found: 'dance' in skeleton 'book'", "Invalid track index -1"}));
}

// Slot colours start at the data's set-up colours; a disabled component or an
// inactive object does not advance.
TEST_F(SkeletonFixture, SetupColoursAndInactiveObjectsStandStill) {
    ASSERT_EQ(skel->skeleton().slots().size(), 2u);
    EXPECT_EQ(skel->skeleton().FindSlot("cover")->color, (skeleton::Color{1, 0.5f, 0.25f, 1}));
    auto come = skel->state().SetAnimation(0, "come", false);
    skel->gameObject()->SetActive(false);
    engine.Step(1.0f);
    EXPECT_EQ(come->trackTime(), 0.0f);
    skel->gameObject()->SetActive(true);
    skel->SetEnabled(false);
    engine.Step(1.0f);
    EXPECT_EQ(come->trackTime(), 0.0f);
}

// Templates must build skeleton components by name; a file that cannot be
// read leaves an empty skeleton and one error line; a handle turns null when
// its object is destroyed.
TEST(SkeletonComponents, FromTemplatesAndHandles) {
    manna::testing::TempDir dir;
    dir.Write("Skel/leaf.json", R"({"animations": [{"name": "fall", "duration": 3}]})");
    engine::EngineParams params;
    params.resourcesFolder = dir.path().string();
    engine::Engine engine(params);
    manna::testing::LogCapture logged(engine.log());
    skeleton::RegisterSkeletonComponents();
    auto* leaf =
        engine.Instantiate(nlohmann::json::parse(R"({"name": "leaf", "children": [{"name": "art",
        "components": [{"type": "SkeletonAnimation", "skeletonData": "Skel/leaf", "animation": "fall"}]}]})"));
    auto* missing = engine.Instantiate(nlohmann::json::parse(
        R"({"name": "gone", "components": [{"type": "SkeletonAnimation", "skeletonData": "Skel/none"}]})"));
    auto* s = leaf->GetComponentInChildren<skeleton::SkeletonAnimation>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->state().GetCurrent(0)->animationName(), "fall");
    EXPECT_TRUE(s->state().GetCurrent(0)->loop());
    EXPECT_FALSE(missing->GetComponent<skeleton::SkeletonAnimation>()->valid());
    ASSERT_EQ(logged.Texts(engine::LogType::Error).size(), 1u);
    EXPECT_NE(logged.Texts(engine::LogType::Error)[0].find("Failed to load skeleton data '"),
              std::string::npos);
    EXPECT_NE(logged.Texts(engine::LogType::Error)[0].find("none.json': file not found"),
              std::string::npos);

    skeleton::SkeletonRef ref(s);
    EXPECT_EQ(ref.get(), s);
    engine.Destroy(leaf);
    EXPECT_EQ(ref.get(), nullptr);
}

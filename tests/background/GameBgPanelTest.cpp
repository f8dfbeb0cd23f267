#include <gtest/gtest.h>

#include "BgFixture.h"
#include "background/BookSweeplightHelper.h"
#include "background/GameBgConst.h"
#include "background/GameBgLogoHelper.h"
#include "platform/ui/Graph.h"
#include "platform/ui/Root.h"
#include "support/TempDir.h"

using namespace manna;
using Main::GameBg::GameBgLogoHelper;
using View::UI::Panel::Bg::GameBgPanel;

namespace {

constexpr const char* kPlaceholders[] = {
    "ground",  "flower",  "lvzhi", "book2",       "turn",        "leaf",        "book1",
    "bglight", "curtain", "leaf2", "booklight_d", "booklight_u", "booklight_u2"};

engine::SceneObject* Shown(GameBgPanel& panel, const std::string& placeholder) {
    auto* child = panel.SelfNode->GetChild(placeholder);
    auto* graph = child ? child->AsGraph() : nullptr;
    return graph && graph->nativeObject() ? graph->nativeObject()->wrapTarget() : nullptr;
}

struct PanelTest : ::testing::Test {
    std::unique_ptr<manna::testing::BgFixture> bg;
    GameBgPanel* panel = nullptr;
    void Boot(int32_t w = 1080, int32_t h = 1920, bool alternativeLogo = false) {
        bg = std::make_unique<manna::testing::BgFixture>(w, h);
        if (alternativeLogo)
            bg->engine->keyValueStore().SetString(GameBgLogoHelper::SaveKey,
                                                  R"({"IsChangeBg": true})");
        panel = bg->AddPanel();
    }
    engine::Engine& engine() { return *bg->engine; }
};

}  // namespace

// Building the view must leave the full-screen component on the root, shifted
// down, with every placeholder showing the "BgScene" child of its name, the
// standard book and sweep light kept, the page turn and sweep light hidden,
// and nothing reported.
TEST_F(PanelTest, ViewShowsEachSkeletonInItsPlaceholder) {
    Boot();
    EXPECT_EQ(GameBgPanel::Inst(), panel);
    ASSERT_NE(panel->SelfNode, nullptr);
    auto& root = ui::Root::Instance();
    EXPECT_EQ(panel->SelfNode->name(), "GameBg");
    EXPECT_EQ(panel->SelfNode->parent(), &root);
    EXPECT_EQ(panel->SelfNode->width(), root.width());
    EXPECT_EQ(panel->SelfNode->x(), 0.0f);
    EXPECT_EQ(panel->SelfNode->y(), 28.699997f);
    for (const char* name : kPlaceholders) {
        auto* object = Shown(*panel, name);
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->name(), name);
        EXPECT_EQ(object->parent(), engine().Find("BgScene"));
        EXPECT_NE(panel->GetSkel(name), nullptr) << name;
    }
    EXPECT_EQ(panel->GetAnimObject("book1_1"), nullptr);
    EXPECT_EQ(panel->GetAnimObject("sweeplight01"), nullptr);
    EXPECT_EQ(Shown(*panel, "sweeplight")->name(), "sweeplight");
    EXPECT_FALSE(panel->SelfNode->GetChild("turn")->visible());
    EXPECT_FALSE(panel->SelfNode->GetChild("sweeplight")->visible());
    EXPECT_TRUE(bg->Lines(engine::LogType::Error).empty());
    EXPECT_TRUE(bg->Lines(engine::LogType::Warning).empty());
}

// With the alternative logo the "book1" object must go, "book1_1" must show
// in the placeholder "book1" and be driven under that key, and only
// "sweeplight01" may remain, shown in the placeholder "sweeplight".
TEST_F(PanelTest, AlternativeLogoSwapsBookAndSweepLight) {
    Boot(1080, 1920, true);
    EXPECT_EQ(panel->GetAnimObject("book1"), nullptr);
    EXPECT_EQ(Shown(*panel, "book1")->name(), "book1_1");
    auto* book = panel->SetSkelState("book1", "open", false);
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->gameObject()->name(), "book1_1");
    EXPECT_EQ(panel->GetAnimObject("sweeplight"), nullptr);
    EXPECT_EQ(Main::BookSweeplightHelper::sweeplightName(), "sweeplight01");
    EXPECT_EQ(Shown(*panel, "sweeplight")->name(), "sweeplight01");
}

// The opening must start each skeleton as the choreography says: "come" with
// mix time 0.5, then a queued looping "idle" (none for "ground"), nothing for
// "book2" and "turn"; "idle" takes over when "come" ends less the mix.
TEST_F(PanelTest, OpeningStartsEachSkeleton) {
    Boot();
    engine().Step(1.0f / 60);
    for (const char* name :
         {"book1", "curtain", "bglight", "flower", "leaf", "leaf2", "lvzhi", "ground"}) {
        auto entry = panel->GetSkel(name)->state().GetCurrent(0);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->animationName(), "come") << name;
        EXPECT_FALSE(entry->loop());
        EXPECT_EQ(entry->mixTime(), 0.5f);
        EXPECT_FALSE(entry->reverse());
        const auto queue = panel->GetSkel(name)->state().Queue(0);
        if (std::string(name) == "ground") {
            EXPECT_TRUE(queue.empty());
        } else {
            ASSERT_EQ(queue.size(), 1u) << name;
            EXPECT_EQ(queue[0]->animationName(), "idle");
            EXPECT_TRUE(queue[0]->loop());
        }
    }
    for (const char* name : {"book2", "turn"})
        EXPECT_EQ(panel->GetSkel(name)->state().GetCurrent(0), nullptr);

    auto& book = panel->GetSkel("book1")->state();
    const auto come = book.GetCurrent(0);
    ASSERT_TRUE(engine().RunUntil([&] { return book.GetCurrent(0) != come; }, 400));
    EXPECT_EQ(book.GetCurrent(0)->animationName(), "idle");
    EXPECT_GE(come->trackTime(), 2.67f - 0.2f);
    EXPECT_LT(come->trackTime(), 2.67f - 0.2f + 1.0f / 60);
}

// The book lights must stay dark until 2.73 s after the opening starts, then
// fade in over 0.5 s; the sweep light must appear on the first frame at or
// after 2.73 s and not before.
TEST_F(PanelTest, LightsAndSweepLightComeUpAt273) {
    Boot();
    engine().Step(1.0f / 60);  // the opening starts in this frame
    const double start = engine().time().time;
    auto* upper = panel->GetSkel("booklight_u");
    auto* sweep = panel->SelfNode->GetChild("sweeplight");
    double shownAt = -1, litAt = -1, fullAt = -1;
    while (engine().time().time - start < 3.5) {
        engine().Step(1.0f / 60);
        const double t = engine().time().time - start;
        if (shownAt < 0 && sweep->visible())
            shownAt = t;
        if (litAt < 0 && upper->skeleton().a() > 0)
            litAt = t;
        if (fullAt < 0 && upper->skeleton().a() == 1.0f)
            fullAt = t;
        if (t < 2.73 - 1e-6) {
            EXPECT_EQ(upper->skeleton().a(), 0.0f) << t;
            EXPECT_FALSE(sweep->visible()) << t;
        }
    }
    EXPECT_GE(shownAt, 2.73 - 1e-6);
    EXPECT_LT(shownAt, 2.73 + 1.0 / 60);
    EXPECT_GE(litAt, 2.73 - 1e-6);
    EXPECT_LT(litAt, 2.73 + 2.0 / 60);
    EXPECT_GE(fullAt, 3.23 - 1e-4);
    EXPECT_LT(fullAt, 3.23 + 1.0 / 60);
    EXPECT_EQ(upper->state().GetCurrent(0)->animationName(), "idle");
    EXPECT_TRUE(upper->state().GetCurrent(0)->loop());
}

// IsPlayEnd must not come before 3.0 s of scaled time, must come on the first
// frame at or past it without consent hooks, and never at time scale 0.
TEST_F(PanelTest, PlayEndsAtThreeSecondsOfScaledTime) {
    // Steps of binary fractions, so the scaled time adds up exactly: 1/64 s
    // short of the boundary is not yet the end, the frame landing on it is.
    Boot();
    for (int frame = 1; frame <= 11; ++frame) {
        engine().Step(0.25f);
        EXPECT_FALSE(panel->IsPlayEnd) << frame;
    }
    engine().Step(0.234375f);  // 2.984375 s
    EXPECT_FALSE(panel->IsPlayEnd);
    engine().Step(0.015625f);  // 3.0 s
    EXPECT_TRUE(panel->IsPlayEnd);

    // A frame that goes past the boundary ends it too.
    Boot();
    engine().Step(2.875f);
    EXPECT_FALSE(panel->IsPlayEnd);
    engine().Step(0.25f);  // 3.125 s
    EXPECT_TRUE(panel->IsPlayEnd);

    Boot();
    engine().SetTimeScale(0);
    engine().RunFor(10.0, 0.25f);
    EXPECT_FALSE(panel->IsPlayEnd);
    engine().SetTimeScale(2);
    engine().RunFor(1.5, 0.25f);
    EXPECT_TRUE(panel->IsPlayEnd);
}

// The consent hooks: the guide action runs once, on the first frame at or
// after 3.0 s, and ends that frame; IsPlayEnd follows when the completion
// query answers true, checked again each frame.
TEST_F(PanelTest, ConsentHooksHoldTheEndFrameByFrame) {
    Boot();
    int guideRuns = 0;
    bool complete = false;
    int64_t guideFrame = 0;
    panel->TryShowAttGuideAction = [&] {
        ++guideRuns;
        guideFrame = engine().time().frameCount;
    };
    panel->IsAttComplete = [&] { return complete; };
    engine().RunFor(3.0, 0.25f);
    EXPECT_EQ(guideRuns, 1);
    EXPECT_EQ(guideFrame, 12);
    EXPECT_FALSE(panel->TryShowAttGuideAction);
    EXPECT_FALSE(panel->IsPlayEnd);
    engine().Step(0.25f);
    engine().Step(0.25f);
    EXPECT_FALSE(panel->IsPlayEnd);
    complete = true;
    engine().Step(0.25f);
    EXPECT_TRUE(panel->IsPlayEnd);
    EXPECT_EQ(guideRuns, 1);

    Boot();
    panel->TryShowAttGuideAction = [] {};
    panel->IsAttComplete = [] { return true; };
    engine().RunFor(3.0, 0.25f);
    EXPECT_FALSE(panel->IsPlayEnd);
    engine().Step(0.25f);
    EXPECT_TRUE(panel->IsPlayEnd);
}

// Switching animations: "idle" loops, others play once, the no-mix form never
// loops and leaves the entry's mix time alone; names not in the table, and
// skeletons whose objects are gone, are ignored and never call back.
TEST_F(PanelTest, AnimationSwitchesAndIgnoredNames) {
    Boot();
    EXPECT_TRUE(panel->SetSkelState("flower", "idle", true)->state().GetCurrent(0)->loop());
    EXPECT_TRUE(panel->GetSkel("flower")->state().GetCurrent(0)->reverse());
    EXPECT_FALSE(panel->SetSkelState("flower", "come")->state().GetCurrent(0)->loop());
    auto* noMix = panel->SetSkelStateNoMix("leaf2", "idle");
    EXPECT_FALSE(noMix->state().GetCurrent(0)->loop());
    EXPECT_EQ(noMix->state().GetCurrent(0)->mixTime(), 0.0f);
    EXPECT_EQ(panel->GetSkel("leaf2"), noMix);
    EXPECT_NE(panel->GetSkel("flower"), panel->GetSkel("leaf2"));

    bool called = false;
    panel->PlaySkelAlpha("nothing", 0, 1, 0.1f, 0, [&] { called = true; });
    EXPECT_EQ(panel->SetSkelState("nothing", "idle"), nullptr);
    panel->DestroyAnimObject("flower");
    engine().Step(0.1f);
    EXPECT_EQ(panel->GetSkel("flower"), nullptr);
    EXPECT_EQ(panel->SetSkelStateNoMix("flower", "idle"), nullptr);
    panel->PlaySkelAlpha("flower", 0, 1, 0.1f, 0, [&] { called = true; });
    panel->SetSkelAlpha("flower", 0.5f);
    engine().RunFor(1.0, 0.1f);
    EXPECT_FALSE(called);

    bool ended = false;
    panel->PlaySkelAlpha("curtain", 1, 0, 0.5f, 0.5f, [&] { ended = true; });
    engine().RunFor(0.9, 0.1f);
    EXPECT_FALSE(ended);
    engine().RunFor(0.2, 0.1f);
    EXPECT_TRUE(ended);
    EXPECT_EQ(panel->GetSkel("curtain")->skeleton().a(), 0.0f);

    auto* other = panel->GetSkel("lvzhi");
    panel->AddSkel("curtain", other);
    EXPECT_EQ(panel->GetSkel("curtain"), other);
}

// The leaf layers fade with in-out-sine over their durations; the "Set" forms
// land at once.
TEST_F(PanelTest, LeafLayersFade) {
    Boot();
    auto* leaf = panel->GetSkel("leaf");
    panel->PlayLeafHide();
    engine().Step(0.5f);
    EXPECT_NEAR(leaf->skeleton().a(), 0.5f, 1e-6f);
    engine().Step(0.25f);
    EXPECT_NEAR(leaf->skeleton().a(), 0.1464466f, 1e-6f);
    engine().Step(0.25f);
    EXPECT_EQ(leaf->skeleton().a(), 0.0f);
    panel->SetLeafShow();
    engine().Step(0.01f);
    EXPECT_EQ(leaf->skeleton().a(), 1.0f);
    panel->SetSkelAlpha("leaf2", 0.3f);
    panel->PlayLeaf2Show();
    engine().Step(1.0f);
    EXPECT_EQ(panel->GetSkel("leaf2")->skeleton().a(), 1.0f);
}

// The ground and book lights get the background scale once, when the view is
// built; other placeholders keep the package's scale; the visibility setters
// reach their children.
TEST_F(PanelTest, GroundScaleAndVisibility) {
    Boot(1080, 2400);
    for (const char* name : {"ground", "booklight_u2", "booklight_u", "booklight_d"})
        EXPECT_EQ(panel->SelfNode->GetChild(name)->scaleX(), 1.1059908f) << name;
    EXPECT_EQ(panel->SelfNode->GetChild("book1")->scaleX(), 1.0f);
    panel->SetTurnVisible(true);
    panel->SetYeVisible(false);
    EXPECT_TRUE(panel->SelfNode->GetChild("turn")->visible());
    EXPECT_FALSE(panel->SelfNode->GetChild("ye")->visible());
    panel->SetSkelVisible("no such child", true);
}

// Without built-in resources the panel must still come up (and end its
// opening), reporting what is missing instead of crashing.
TEST(PanelWithoutContent, ReportsAndCarriesOn) {
    manna::testing::BgFixture bg(1080, 1920, "");
    auto* panel = bg.AddPanel();
    EXPECT_EQ(panel->SelfNode, nullptr);
    bg.engine->RunFor(3.0, 0.25f);
    EXPECT_TRUE(panel->IsPlayEnd);
    const auto errors = bg.Lines(engine::LogType::Error);
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], "Failed to load scene template 'GameRes/GameBg/BgScene': not found");
    EXPECT_EQ(errors[1],
              "No built-in resources folder is set (engine.resourcesFolder), so no scene "
              "template can be found");
    EXPECT_EQ(errors[2],
              "Failed to add UI package 'UI/GameBg/GameBg': description "
              "'UI/GameBg/GameBg_desc.json' not found");
}

// A resources folder without the template: the second line must name the
// folder searched and the setting, so a team sees a wrong resourcesFolder.
TEST(PanelWithoutContent, MissingTemplateNamesTheFolderSearched) {
    manna::testing::TempDir empty;
    manna::testing::BgFixture bg(1080, 1920, empty.path().string());
    bg.AddPanel();
    const auto errors = bg.Lines(engine::LogType::Error);
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[1], "Looked for 'GameRes/GameBg/BgScene' with any extension in '" +
                             (empty.path() / "GameRes/GameBg").string() +
                             "', under the built-in resources folder (engine.resourcesFolder)");
}

#include <gtest/gtest.h>

#include "BgFixture.h"
#include "background/BgTemplate.h"
#include "background/GameBgConst.h"
#include "platform/skeleton/SkeletonAnimation.h"
#include "platform/ui/Package.h"
#include "support/TempDir.h"

using namespace manna;
using Main::GameBg::BgTemplate;

// The shipped "BgScene" must have every child the background names, each but
// the sweep lights with a skeleton that has "come" and "idle"; the leaf
// templates must carry their own animations; all of it without a report.
TEST(BuiltinContent, SceneAndTemplatesCarryTheirAnimations) {
    manna::testing::BgFixture bg;
    auto* scene = BgTemplate::Instantiate(BgTemplate::Folder + "BgScene");
    ASSERT_NE(scene, nullptr);
    for (const char* name :
         {"ground", "flower", "lvzhi", "book2", "turn", "leaf", "book1", "book1_1", "bglight",
          "curtain", "leaf2", "booklight_d", "booklight_u", "booklight_u2"}) {
        auto* child = scene->FindChild(name);
        ASSERT_NE(child, nullptr) << name;
        auto* skeleton = child->GetComponentInChildren<skeleton::SkeletonAnimation>();
        ASSERT_NE(skeleton, nullptr) << name;
        EXPECT_NE(skeleton->skeleton().data()->FindAnimation("come"), nullptr) << name;
        EXPECT_NE(skeleton->skeleton().data()->FindAnimation("idle"), nullptr) << name;
    }
    for (const char* name : {"sweeplight", "sweeplight01"})
        EXPECT_NE(scene->FindChild(name), nullptr) << name;

    auto* ye = BgTemplate::Instantiate(BgTemplate::Folder + "ye");
    ASSERT_NE(ye, nullptr);
    EXPECT_NE(
        ye->GetComponentInChildren<skeleton::SkeletonAnimation>()->skeleton().data()->FindAnimation(
            "idleye"),
        nullptr);
    auto* luoye = BgTemplate::Instantiate(BgTemplate::Folder + "luoye");
    ASSERT_NE(luoye, nullptr);
    EXPECT_NE(luoye->GetComponentInChildren<skeleton::SkeletonAnimation>()->state().GetCurrent(0),
              nullptr);

    auto* package = ui::Package::AddPackage("UI/GameBg/GameBg");
    ASSERT_NE(package, nullptr);
    auto view = ui::Package::CreateObject("GameBg", "LuoyeView");
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->AsCom()->GetChild("Effect")->AsGraph(), nullptr);
    EXPECT_TRUE(bg.log.Lines().empty());
}

// A template that names an unknown component type, or has a malformed
// object, is refused before any of its objects exists.
TEST(BuiltinContent, BadTemplatesLeaveNothingBehind) {
    // Declared before the fixture so that the folder outlives the engine reading from it.
    manna::testing::TempDir dir;
    // The root object is valid and the fault sits in its child, so creating objects while still
    // reading would leave "bad" behind and raise the count.
    dir.Write(
        "GameRes/GameBg/bad.scene",
        R"({"name": "bad", "children": [{"name": "c", "components": [{"type": "Sparkles"}]}]})");
    dir.Write("GameRes/GameBg/odd.scene", R"({"name": "odd", "children": [{"name": 5}]})");
    manna::testing::BgFixture bg(1080, 1920, dir.path().string());
    // Taken after the fixture is built, so its stage object is already included.
    const size_t before = bg.engine->ObjectCount();
    EXPECT_EQ(BgTemplate::Instantiate(BgTemplate::Folder + "bad"), nullptr);
    EXPECT_EQ(BgTemplate::Instantiate(BgTemplate::Folder + "odd"), nullptr);
    EXPECT_EQ(BgTemplate::Instantiate(BgTemplate::Folder + "none"), nullptr);
    EXPECT_EQ(bg.engine->ObjectCount(), before);
    // The whole list is compared in call order, so an extra error line fails as well.
    EXPECT_EQ(bg.Lines(engine::LogType::Error),
              std::vector<std::string>({"Failed to load scene template 'GameRes/GameBg/bad': "
                                        "object 'c': unknown component type 'Sparkles'",
                                        "Failed to load scene template 'GameRes/GameBg/odd': a "
                                        "child of 'odd': \"name\" is not a string"}));
}

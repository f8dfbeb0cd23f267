#include <gtest/gtest.h>

#include <filesystem>

#include "BgFixture.h"
#include "background/BgYeHelper.h"
#include "background/LuoyeHelper.h"
#include "platform/core/Errors.h"
#include "platform/ui/Root.h"
#include "support/TempDir.h"

using namespace manna;
using Main::BgYeHelper;
using Main::LuoyeHelper;

namespace {
std::vector<float> SlotAlphas() {
    auto* skeleton = BgYeHelper::selfNode()->FindInWrappedObjects<skeleton::SkeletonAnimation>();
    std::vector<float> alphas;
    for (const auto& slot : skeleton->skeleton().slots())
        alphas.push_back(slot.color.a);
    return alphas;
}
}  // namespace

// The single leaf must start hidden, placed and turned, with every slot at
// alpha 0 and "idleye" playing once; showing it raises the slots only through
// the 0.5 s tween, and hiding fades them and then hides it. Before OnInit both
// do nothing.
TEST(BgYeHelper, StartsHiddenAndFadesItsSlots) {
    manna::testing::BgFixture bg;
    BgYeHelper::PlayYeShow();
    BgYeHelper::PlayYeHide();
    EXPECT_EQ(BgYeHelper::selfNode(), nullptr);
    EXPECT_THROW(BgYeHelper::OnInit(nullptr), core::ArgumentNullError);

    auto& root = ui::Root::Instance();
    BgYeHelper::OnInit(&root);
    auto view = BgYeHelper::selfNode();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->name(), "BgYeView");
    EXPECT_EQ(view->parent(), &root);
    EXPECT_FALSE(view->visible());
    EXPECT_FALSE(view->touchable());
    EXPECT_EQ(view->scaleX(), 1.144f);
    EXPECT_EQ(view->rotation(), -3.0f);
    EXPECT_EQ(view->x(), 720.0f);
    EXPECT_EQ(view->y(), 1027.0f);
    auto* skeleton = view->FindInWrappedObjects<skeleton::SkeletonAnimation>();
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->state().GetCurrent(0)->animationName(), "idleye");
    EXPECT_FALSE(skeleton->state().GetCurrent(0)->loop());
    EXPECT_EQ(SlotAlphas(), std::vector<float>({0, 0}));
    EXPECT_EQ(skeleton->skeleton().a(), 1.0f);  // slots, not the whole skeleton

    BgYeHelper::PlayYeShow();
    EXPECT_TRUE(view->visible());
    EXPECT_EQ(SlotAlphas(), std::vector<float>({0, 0}));
    bg.engine->Step(0.25f);
    EXPECT_EQ(SlotAlphas(), std::vector<float>({0.5f, 0.5f}));
    bg.engine->Step(0.25f);
    EXPECT_EQ(SlotAlphas(), std::vector<float>({1, 1}));

    BgYeHelper::PlayYeHide();
    bg.engine->Step(0.25f);
    EXPECT_TRUE(view->visible());
    bg.engine->Step(0.25f);
    EXPECT_EQ(SlotAlphas(), std::vector<float>({0, 0}));
    EXPECT_FALSE(view->visible());
    EXPECT_TRUE(bg.Lines(engine::LogType::Error).empty());
}

// A "ye" template without a skeleton leaves the effect as it was on hide;
// showing it only shows the component.
TEST(BgYeHelper, NoSkeletonMeansNoFade) {
    manna::testing::TempDir dir;
    const auto builtin = std::filesystem::path(manna::testing::BgFixture::BuiltinFolder());
    std::filesystem::copy(builtin / "UI", dir.path() / "UI",
                          std::filesystem::copy_options::recursive);
    dir.Write("GameRes/GameBg/ye.scene", R"({"name": "ye"})");
    manna::testing::BgFixture bg(1080, 1920, dir.path().string());
    BgYeHelper::OnInit(&ui::Root::Instance());
    auto view = BgYeHelper::selfNode();
    ASSERT_NE(view, nullptr);
    BgYeHelper::PlayYeShow();
    EXPECT_TRUE(view->visible());
    BgYeHelper::PlayYeHide();
    bg.engine->RunFor(1.0, 0.25f);
    EXPECT_TRUE(view->visible());
}

// The falling leaves must be placed from the parent's size, shown at once,
// and play the template's own looping animation.
TEST(LuoyeHelper, PlacedShownAndPlayingAsAuthored) {
    manna::testing::BgFixture bg;
    auto parent = std::make_shared<ui::UiComponent>();
    parent->SetSize(1000, 2000);
    ui::Root::Instance().AddChild(parent);
    LuoyeHelper::OnInit(parent.get());
    auto view = LuoyeHelper::selfNode();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->name(), "LuoyeView");
    EXPECT_EQ(view->parent(), parent.get());
    EXPECT_EQ(view->x(), 1000 * 0.5f + 159);
    EXPECT_EQ(view->y(), 2000 * 0.5f - 309);
    EXPECT_TRUE(view->visible());
    EXPECT_FALSE(view->touchable());
    auto* skeleton = view->FindInWrappedObjects<skeleton::SkeletonAnimation>();
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->state().GetCurrent(0)->animationName(), "fall");
    EXPECT_TRUE(skeleton->state().GetCurrent(0)->loop());
    LuoyeHelper::PlayHide();
    EXPECT_FALSE(view->visible());
    LuoyeHelper::PlayShow();
    EXPECT_TRUE(view->visible());
}

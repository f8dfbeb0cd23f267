#include <gtest/gtest.h>

#include "platform/core/Errors.h"
#include "platform/engine/Engine.h"
#include "platform/skeleton/SkeletonAnimation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ContentScaler.h"
#include "platform/ui/Controller.h"
#include "platform/ui/Graph.h"
#include "platform/ui/Root.h"
#include "platform/ui/StageCamera.h"
#include "platform/ui/Transition.h"
#include "support/Stage.h"

using namespace manna;

namespace {
using manna::testing::AddPortraitStage;
}  // namespace

// The root's scale must be the stage's content scale and its size the screen
// in UI units, read again when the screen changes, with related nodes
// following; without a stage the scale is 1.
TEST(Root, FollowsScreenAndContentScale) {
    engine::EngineParams params;
    params.screenWidth = 2160;
    params.screenHeight = 3840;
    engine::Engine engine(params);
    EXPECT_EQ(ui::Root::Instance().scaleX(), 1.0f);
    AddPortraitStage(engine);
    auto& root = ui::Root::Instance();
    EXPECT_EQ(root.scaleX(), 2.0f);
    EXPECT_EQ(root.width(), 1080.0f);
    EXPECT_EQ(root.height(), 1920.0f);

    auto panel = std::make_shared<ui::UiComponent>();
    panel->SetSize(root.width(), root.height());
    panel->AddRelation(&root, ui::RelationType::Size);
    root.AddChild(panel);
    EXPECT_TRUE(panel->onStage());
    engine.SetScreenSize(2160, 4680);
    ui::Root::Instance();
    EXPECT_EQ(panel->width(), 1080.0f);
    EXPECT_EQ(panel->height(), 2340.0f);
    panel->Dispose();
    EXPECT_FALSE(panel->onStage());
}

// Children must be owned by one parent at a time, kept in sorting order, never
// form a cycle, and centre in their parent.
TEST(UiComponent, ParentingOrderAndCentre) {
    engine::Engine engine;
    auto a = std::make_shared<ui::UiComponent>();
    auto b = std::make_shared<ui::UiComponent>();
    auto child = std::make_shared<ui::Graph>();
    auto front = std::make_shared<ui::Graph>();
    a->SetSize(200, 100);
    child->SetSize(50, 20);
    a->AddChild(child);
    b->AddChild(child);
    EXPECT_EQ(a->numChildren(), 0u);
    EXPECT_EQ(child->parent(), b.get());
    front->SetSortingOrder(5);
    b->AddChildAt(front, 0);
    EXPECT_EQ(b->GetChildAt(1), front.get());
    EXPECT_EQ(b->AddChild(b), nullptr);
    a->AddChild(b);
    EXPECT_EQ(b->AddChild(a), nullptr);
    b->SetSize(100, 60);
    child->Center();
    EXPECT_EQ(child->x(), 25.0f);
    EXPECT_EQ(child->y(), 20.0f);
}

// Disposing must detach the node, end relations both ways, and raise
// onDisposed once.
TEST(UiObject, DisposeEndsRelationsAndNotifiesOnce) {
    engine::Engine engine;
    auto target = std::make_shared<ui::UiComponent>();
    auto follower = std::make_shared<ui::Graph>();
    target->AddChild(follower);
    follower->AddRelation(target.get(), ui::RelationType::Width);
    int disposed = 0;
    follower->onDisposed.Add([&] { ++disposed; });
    target->SetSize(10, 0);
    EXPECT_EQ(follower->width(), 10.0f);
    follower->Dispose();
    follower->Dispose();
    EXPECT_EQ(disposed, 1);
    EXPECT_EQ(target->numChildren(), 0u);
    EXPECT_EQ(follower->RelationCount(), 0u);
    target->SetSize(30, 0);
    EXPECT_EQ(follower->width(), 10.0f);
}

// Clicks must reach handlers in order only while the button can be touched
// and is shown; controller selection must be checked.
TEST(Button, ClicksAndControllers) {
    engine::Engine engine;
    auto button = std::make_shared<ui::Button>();
    std::string order;
    button->onClick.Add([&] { order += "a"; });
    button->onClick.Add([&] { order += "b"; });
    EXPECT_TRUE(button->FireClick());
    button->SetTouchable(false);
    EXPECT_FALSE(button->FireClick());
    button->SetTouchable(true);
    button->SetVisible(false);
    EXPECT_FALSE(button->FireClick());
    EXPECT_EQ(order, "ab");

    ui::Controller c("c1", {"up", "down"});
    int changes = 0;
    c.onChanged.Add([&] { ++changes; });
    c.SetSelectedIndex(1);
    EXPECT_EQ(c.selectedPage(), "down");
    EXPECT_EQ(c.previousIndex(), 0);
    EXPECT_FALSE(c.SetSelectedPage("sideways"));
    EXPECT_THROW(c.SetSelectedIndex(2), core::ArgumentOutOfRangeError);
    EXPECT_EQ(changes, 1);
}

// A wrapper must let go of a destroyed scene object, and a component must find
// skeletons on the objects its placeholders show.
TEST(ObjectWrapper, TracksObjectLifetimeAndFindsSkeletons) {
    engine::Engine engine;
    auto* object = engine.CreateObject("leaf");
    auto* art = engine.CreateObject("art", object);
    auto* skeleton = art->AddComponent<skeleton::SkeletonAnimation>();
    auto view = std::make_shared<ui::UiComponent>();
    auto holder = std::make_shared<ui::UiComponent>();
    auto graph = std::make_shared<ui::Graph>();
    view->AddChild(holder);
    holder->AddChild(graph);
    graph->SetNativeObject(std::make_shared<ui::ObjectWrapper>(object));
    EXPECT_EQ(graph->nativeObject()->wrapTarget(), object);
    EXPECT_EQ(view->FindInWrappedObjects<skeleton::SkeletonAnimation>(), skeleton);
    engine.Destroy(object);
    EXPECT_EQ(graph->nativeObject()->wrapTarget(), nullptr);
    EXPECT_EQ(view->FindInWrappedObjects<skeleton::SkeletonAnimation>(), nullptr);
}

// Local points must map to screen pixels through every ancestor's position,
// pivot, scale and rotation and the root's content scale, and back.
TEST(UiObject, LocalToGlobalAndBack) {
    engine::EngineParams params;
    params.screenWidth = 540;
    params.screenHeight = 960;
    engine::Engine engine(params);
    AddPortraitStage(engine);  // content scale 0.5
    auto& root = ui::Root::Instance();
    auto panel = std::make_shared<ui::UiComponent>();
    panel->SetXY(100, 200);
    root.AddChild(panel);
    auto box = std::make_shared<ui::UiComponent>();
    box->SetSize(200, 100);
    box->SetXY(50, 60);
    panel->AddChild(box);
    struct Case {
        float scale, rotation, pivot;
        ui::Vector2 local, screen;
    };
    const Case cases[] = {
        {1, 0, 0, {0, 0}, {75, 130}},         // (100 + 50, 200 + 60) / 2
        {1, 0, 0, {100, 50}, {125, 155}},     // the centre
        {2, 0, 0.5f, {100, 50}, {125, 155}},  // scaled about the centre: the centre stays
        {2, 0, 0.5f, {0, 0}, {25, 105}},
        {1, 90, 0.5f, {200, 50}, {125, 205}},  // a quarter turn clockwise about the centre
    };
    for (const auto& c : cases) {
        box->SetScale(c.scale, c.scale);
        box->SetRotation(c.rotation);
        box->SetPivot(c.pivot, c.pivot);
        const ui::Vector2 screen = box->LocalToGlobal(c.local);
        EXPECT_NEAR(screen.x, c.screen.x, 1e-3) << c.scale << " " << c.rotation;
        EXPECT_NEAR(screen.y, c.screen.y, 1e-3) << c.scale << " " << c.rotation;
        const ui::Vector2 back = box->GlobalToLocal(screen);
        EXPECT_NEAR(back.x, c.local.x, 1e-3);
        EXPECT_NEAR(back.y, c.local.y, 1e-3);
    }
}

// A transition plays until its longest item ends (it ended at once before,
// so disposing its component mid-way left the items running on freed nodes).
TEST(Transition, PlaysUntilItsLastItemAndStopsWithItsComponent) {
    engine::Engine engine;
    auto com = std::make_shared<ui::UiComponent>();
    auto child = std::make_shared<ui::UiComponent>();
    child->SetName("child");
    com->AddChild(child);
    auto* out = com->AddTransition(std::make_unique<ui::Transition>(
        com.get(), "out",
        std::vector<ui::TransitionItem>{{0, "child", "alpha", 0.3f, 1, 0, tween::Ease::Linear}}));
    int done = 0;
    out->Play([&done] { ++done; });
    engine.RunFor(0.2, 0.01f);
    EXPECT_TRUE(out->playing());
    EXPECT_EQ(done, 0);
    engine.RunFor(0.2, 0.01f);
    EXPECT_FALSE(out->playing());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(child->alpha(), 0.0f);
    out->Play();
    engine.RunFor(0.1, 0.01f);
    com->Dispose();
    com.reset();
    child.reset();
    engine.RunFor(0.5, 0.01f);  // nothing left to touch the freed nodes
}

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/engine/Engine.h"
#include "platform/skeleton/SkeletonAnimation.h"
#include "platform/ui/Graph.h"
#include "platform/ui/Root.h"
#include "platform/ui/SvgSnapshot.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace manna;

namespace {
// The values are chosen to be recognisable in the output: a name with angle brackets for escaping,
// scale 1.5, skeleton alpha 0.25, and a hidden node whose name "turn" must not appear.
struct Scene {
    engine::Engine engine;
    std::shared_ptr<ui::UiComponent> panel = std::make_shared<ui::UiComponent>();
    Scene() {
        auto* book = engine.CreateObject("book1");
        auto* s = book->AddComponent<skeleton::SkeletonAnimation>();
        s->Initialize(skeleton::SkeletonData::Parse(
            nlohmann::json::parse(R"({"animations": [{"name": "come", "duration": 2}]})"),
            "book1"));
        // Plays once for 2 s, so the moments checked below, 0.5 s and 1 s, fall before its end.
        s->state().SetAnimation(0, "come", false);
        s->skeleton().SetA(0.25f);
        panel->SetName("Game<Bg>");
        panel->SetSize(1080, 1920);
        auto shown = std::make_shared<ui::Graph>();
        shown->SetName("book1");
        shown->SetSize(100, 100);
        shown->SetScale(1.5f, 1.5f);
        // Links the placeholder to the engine object, which is where the "shows:" text gets its
        // animation from.
        shown->SetNativeObject(std::make_shared<ui::ObjectWrapper>(book));
        auto hidden = std::make_shared<ui::Graph>();
        hidden->SetName("turn");
        hidden->SetVisible(false);
        panel->AddChild(shown);
        panel->AddChild(hidden);
        // RenderSvg takes no tree argument; the panel is found through this shared root.
        ui::Root::Instance().AddChild(panel);
    }
};
}  // namespace

// The picture must show every shown node with its name, alpha and scale,
// what a placeholder's object plays, escape text, and leave hidden nodes out.
TEST(SvgSnapshot, ShowsShownNodesAndWhatPlaceholdersPlay) {
    Scene scene;
    scene.engine.Step(0.5f);
    const std::string svg = ui::RenderSvg();
    // rfind with position 0 can match only at the very start, so this is a prefix check.
    EXPECT_EQ(
        svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1080\" height=\"1920\"", 0),
        0u);
    EXPECT_NE(svg.find("Game&lt;Bg&gt; [component] alpha 1 scale 1x1"), std::string::npos);
    EXPECT_NE(svg.find("book1 [graph] alpha 1 scale 1.5x1.5"), std::string::npos);
    EXPECT_NE(svg.find("shows: book1 | come t=0.500 | skeleton alpha 0.25"), std::string::npos);
    EXPECT_EQ(svg.find("turn"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

// The option must be SECONDS:FILE with seconds a non-negative number.
TEST(SvgSnapshot, ParsesTheOption) {
    double seconds = -1;
    std::string path, error;
    // Only the first colon separates the parts; the one in "a:b.svg" stays in the path.
    EXPECT_TRUE(ui::ParseSnapshotOption("2.75:/tmp/a:b.svg", seconds, path, error));
    EXPECT_EQ(seconds, 2.75);
    EXPECT_EQ(path, "/tmp/a:b.svg");
    for (const char* bad : {"", "2.75", ":x.svg", "2.75:", "soon:x.svg", "-1:x.svg", "1s:x.svg"})
        EXPECT_FALSE(ui::ParseSnapshotOption(bad, seconds, path, error)) << bad;
}

// A scheduled picture must be written once, at the end of the first frame
// whose scaled time reaches the moment, after that frame's animation.
TEST(SvgSnapshot, ScheduledPictureIsWrittenAtItsMoment) {
    Scene scene;
    manna::testing::TempDir dir;
    const std::string path = dir.File("at1.svg");
    manna::testing::LogCapture logged(scene.engine.log());
    ui::ScheduleSnapshot(scene.engine, 1.0, path);
    scene.engine.Step(0.5f);
    EXPECT_FALSE(std::ifstream(path).good());
    scene.engine.Step(0.5f);
    scene.engine.Step(0.5f);
    EXPECT_NE(manna::testing::ReadFile(path).find("come t=1.000"), std::string::npos);
    EXPECT_EQ(logged.Texts(),
              std::vector<std::string>({"Snapshot at 1.000 s written to '" + path + "'"}));
}

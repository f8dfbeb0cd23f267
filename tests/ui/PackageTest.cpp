#include <gtest/gtest.h>

#include <vector>

#include "platform/engine/Engine.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controller.h"
#include "platform/ui/Graph.h"
#include "platform/ui/Image.h"
#include "platform/ui/Package.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Transition.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace manna;
using ui::Package;

namespace {

// Main holds the children the tests look up by name, and its button "buy" takes its content from
// Btn through "src". Loop contains itself, so creating it can end only at a nesting limit. Common
// is named as a dependency but is not added by these tests.
constexpr const char* kShop = R"({
  "name": "Shop",
  "dependencies": [{"id": "c1", "name": "Common"}],
  "resources": [{"file": "Shop_atlas0", "extension": ".json", "type": "Texture"}],
  "components": [
    {"name": "Main", "size": [400, 300],
     "controllers": [{"name": "state", "pages": ["open", "sold"]}],
     "children": [
       {"type": "graph", "name": "box", "xy": [10, 20], "size": [100, 50], "pivot": [0.5, 0.5], "scale": [2, 3],
        "alpha": 0.5, "color": "#ff0000", "relations": [{"target": "", "type": "Size"}]},
       {"type": "image", "name": "icon", "texture": "coin", "visible": false},
       {"type": "text", "name": "price", "text": "10", "font": "CALIBRI", "fontSize": 30,
        "gear": {"controller": "state", "pages": ["open"]}},
       {"type": "button", "name": "buy", "src": "Btn", "xy": [5, 6], "title": "Buy"},
       {"type": "component", "name": "inline", "children": [{"type": "graph", "name": "dot"}]}
     ],
     "transitions": [{"name": "pop", "items": [
       {"time": 0, "target": "box", "property": "alpha", "duration": 0.5, "from": 0, "to": 1, "ease": "Linear"},
       {"time": 0.25, "target": "icon", "property": "visible", "to": true}]}]},
    {"name": "Btn", "extension": "button", "size": [80, 40],
     "children": [{"type": "text", "name": "title"}]},
    {"name": "Loop", "children": [{"type": "component", "name": "again", "src": "Loop"}]}
  ]})";

// One request as the loader received it, kept so that tests can check order and arguments.
struct Call {
    std::string name, extension;
    ui::PackageFileType type;
};

struct PackageFixture : ::testing::Test {
    manna::testing::TempDir dir;
    std::unique_ptr<engine::Engine> engine;
    manna::testing::LogCapture logged;
    std::vector<Call> calls;
    std::map<std::string, std::string> files;

    void SetUp() override {
        engine::EngineParams params;
        params.resourcesFolder = dir.path().string();
        engine = std::make_unique<engine::Engine>(params);
        logged.Attach(engine->log());
        files["Shop_desc.json"] = kShop;
        files["Shop_atlas0.json"] = "{}";
    }
    void TearDown() override { Package::RemoveAllPackages(); }

    // The loader captures the fixture, so it must not be used after the test. It records a request
    // before looking it up, so requests for absent files are listed too.
    ui::PackageLoader Loader() {
        return [this](const std::string& name, const std::string& ext, ui::PackageFileType type,
                      ui::DestroyMethod& method) -> std::optional<ui::PackageFile> {
            calls.push_back({name, ext, type});
            method = ui::DestroyMethod::Custom;
            auto it = files.find(name + ext);
            if (it == files.end())
                return std::nullopt;
            // The bytes are copied out of the map and their owner travels with the result, so a
            // later change to files does not touch a file already handed out.
            auto bytes = std::make_shared<const std::string>(it->second);
            return ui::PackageFile{*bytes, bytes};
        };
    }
};

}  // namespace

// The loader must be asked for the description and then each resource file by
// the names the package's path gives, and a package must be registered once:
// adding it again, by path or name, must not load anything.
TEST_F(PackageFixture, LoaderCallsAndSingleRegistration) {
    Package* shop = Package::AddPackage("Shop", Loader());
    ASSERT_NE(shop, nullptr);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "Shop_desc");
    EXPECT_EQ(calls[0].extension, ".json");
    EXPECT_EQ(calls[0].type, ui::PackageFileType::Description);
    EXPECT_EQ(calls[1].name, "Shop_atlas0");
    EXPECT_EQ(calls[1].type, ui::PackageFileType::Texture);
    EXPECT_EQ(shop->resourceFiles().at(0).destroyMethod, ui::DestroyMethod::Custom);
    ASSERT_EQ(shop->dependencies().size(), 1u);
    EXPECT_EQ(shop->dependencies()[0].at("name"), "Common");
    EXPECT_EQ(Package::AddPackage("Shop", Loader()), shop);
    EXPECT_EQ(Package::GetByName("Shop"), shop);
    EXPECT_EQ(calls.size(), 2u);

    shop->UnloadAssets();
    EXPECT_TRUE(shop->resourceFiles().empty());
    Package::RemovePackage("Shop");
    EXPECT_EQ(Package::GetByName("Shop"), nullptr);
    EXPECT_TRUE(logged.Texts(engine::LogType::Error).empty());
}

// The built-in form must read a folder path under the resources folder, with
// resource files beside the description; paths that climb out are refused.
TEST_F(PackageFixture, BuiltinPathsStayInsideTheResourcesFolder) {
    dir.Write("UI/Shop/Shop_desc.json", kShop);
    dir.Write("UI/Shop/Shop_atlas0.json", R"({"coin": "#fc0"})");
    Package* shop = Package::AddPackage("UI/Shop/Shop");
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->ResourceBytes("Shop_atlas0"), R"({"coin": "#fc0"})");
    EXPECT_EQ(Package::AddPackage("../outside/Shop"), nullptr);
    ASSERT_EQ(logged.Texts(engine::LogType::Error).size(), 1u);
    EXPECT_EQ(logged.Texts(engine::LogType::Error)[0],
              "Failed to add UI package '../outside/Shop': description '../outside/Shop_desc.json' "
              "not found");
}

// A malformed description must add nothing and say what is wrong.
TEST_F(PackageFixture, MalformedDescriptionsAreRefusedWithReason) {
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"{oops", "description is not valid JSON"},
        {R"({"components": []})", "description has no \"name\""},
        {R"({"name": "Bad"})", "description has no \"components\" array"},
        {R"({"name": "Bad", "components": [{"name": "A", "children": [{"type": "spinner", "name": "s"}]}]})",
         "component 'A' child 0: unknown type 'spinner'"},
        {R"({"name": "Bad", "components": [{"name": "A", "children": [{"type": "graph", "name": "g", "xy": [1]}]}]})",
         "component 'A' child 0: \"xy\" is not a pair of numbers"},
        {R"({"name": "Bad", "resources": [{"file": "Bad_a", "type": 3}], "components": []})",
         "resource file 'Bad_a' has an unknown type"},
        {R"({"name": "Bad", "resources": [{"file": "../../etc/passwd"}], "components": []})",
         "resource file '../../etc/passwd' is not a plain file name"},
        {R"({"name": "Bad", "components": [{"name": "A", "transitions": [{"name": "t", "items": [
            {"property": "alpha", "ease": "Wobble"}]}]}]})",
         "component 'A': unknown ease 'Wobble'"},
    };
    for (const auto& c : cases) {
        logged.Clear();
        files["Bad_desc.json"] = c.text;
        EXPECT_EQ(Package::AddPackage("Bad", Loader()), nullptr) << c.text;
        ASSERT_EQ(logged.Texts(engine::LogType::Error).size(), 1u) << c.text;
        EXPECT_EQ(logged.Texts(engine::LogType::Error)[0],
                  std::string("Failed to add UI package 'Bad': ") + c.reason);
    }
    EXPECT_EQ(Package::GetByName("Bad"), nullptr);
}

// Created nodes must carry every authored property, nested components and
// titles; relations, gears and transitions must work on the result.
TEST_F(PackageFixture, CreatedTreeCarriesTheAuthoredProperties) {
    ASSERT_NE(Package::AddPackage("Shop", Loader()), nullptr);
    auto node = Package::CreateObject("Shop", "Main");
    ASSERT_NE(node, nullptr);
    auto* main = node->AsCom();
    EXPECT_EQ(main->name(), "Main");
    EXPECT_EQ(main->source(), "Shop/Main");
    EXPECT_EQ(main->numChildren(), 5u);

    auto* box = main->GetChild("box")->AsGraph();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->x(), 10);
    EXPECT_EQ(box->height(), 50);
    EXPECT_EQ(box->pivotX(), 0.5f);
    EXPECT_EQ(box->scaleY(), 3);
    EXPECT_EQ(box->alpha(), 0.5f);
    EXPECT_EQ(box->color(), "#ff0000");
    EXPECT_FALSE(main->GetChild("icon")->visible());
    EXPECT_EQ(main->GetChild("price")->AsTextField()->text(), "10");
    auto* buy = main->GetChild("buy")->AsButton();
    ASSERT_NE(buy, nullptr);
    EXPECT_EQ(buy->x(), 5);
    // buy has no size of its own in Main, so the width 80 comes from Btn, while x comes from its
    // place in Main.
    EXPECT_EQ(buy->width(), 80);
    // The button's "title" ends up as the text of the Btn child named "title".
    EXPECT_EQ(buy->GetChild("title")->AsTextField()->text(), "Buy");
    EXPECT_NE(main->GetChild("inline")->AsCom()->GetChild("dot"), nullptr);

    main->SetSize(500, 400);  // box follows its parent's size
    // The relation adds the parent's change, not its ratio: the width grows by 500 - 400 = 100,
    // from 100 to 200, and the height by 400 - 300 = 100, from 50 to 150.
    EXPECT_EQ(box->width(), 200);
    EXPECT_EQ(box->height(), 150);

    auto* price = main->GetChild("price");
    EXPECT_TRUE(price->IsShown());
    // The gear lists only "open", the page selected at the start, so moving to "sold" hides price
    // without touching its visible flag in the test.
    main->GetController("state")->SetSelectedPage("sold");
    EXPECT_FALSE(price->IsShown());

    bool done = false;
    main->GetTransition("pop")->Play([&] { done = true; });
    // Halfway through the 0.5 s linear fade from 0 to 1 alpha is 0.5, and the icon's item at 0.25
    // s takes effect in this same step.
    engine->Step(0.25f);
    EXPECT_FLOAT_EQ(box->alpha(), 0.5f);
    EXPECT_TRUE(main->GetChild("icon")->visible());
    // The total is now exactly 0.5 s, as 0.25 has no rounding error in binary, so the fade ends
    // and the callback runs within this step.
    engine->Step(0.25f);
    EXPECT_FLOAT_EQ(box->alpha(), 1.0f);
    EXPECT_TRUE(done);
    EXPECT_FALSE(main->GetTransition("pop")->playing());
}

// Unknown packages or components and self-nesting definitions must give none
// with an error line, not a crash or an endless recursion.
TEST_F(PackageFixture, BadCreationsGiveNone) {
    ASSERT_NE(Package::AddPackage("Shop", Loader()), nullptr);
    EXPECT_EQ(Package::CreateObject("Nope", "Main"), nullptr);
    EXPECT_EQ(Package::CreateObject("Shop", "Nope"), nullptr);
    auto loop = Package::CreateObject("Shop", "Loop");
    ASSERT_EQ(logged.Texts(engine::LogType::Error).size(), 3u);
    EXPECT_EQ(logged.Texts(engine::LogType::Error)[0],
              "Failed to create UI object 'Main' of package 'Nope': package not added");
    EXPECT_EQ(logged.Texts(engine::LogType::Error)[1],
              "Failed to create UI object 'Nope' of package 'Shop': no such component");
    EXPECT_EQ(logged.Texts(engine::LogType::Error)[2],
              "Failed to create UI object 'Loop' of package 'Shop': components nest too deeply");
}

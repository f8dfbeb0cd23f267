#include <gtest/gtest.h>

#include <thread>

#include "BgFixture.h"
#include "background/ResManager.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/ui/DynamicFont.h"
#include "support/TempDir.h"

using namespace manna;
using Main::Manager::ResManager;

namespace {

// The built-in resources plus a resource module in editor simulation over a
// small content folder (UI files addressed by name, without extension).
struct ResFixture : ::testing::Test {
    manna::testing::TempDir dir;
    std::unique_ptr<manna::testing::BgFixture> bg;
    std::unique_ptr<assets::ResourceModule> module;

    void SetUp() override {
        dir.Write("content/package.json", R"({"bundles": [
            {"name": "ui", "include": ["UI/*"], "kind": "ui", "address": "name"},
            {"name": "data", "include": ["Data/*.json"], "address": "name"},
            {"name": "scenes", "include": ["Scenes/*.scene"], "address": "name"},
            {"name": "fonts", "include": ["Fonts/*.ttf"], "address": "name"}]})");
        dir.Write("content/Fonts/Serif.ttf", "font bytes");
        dir.Write(
            "content/UI/Shop_desc",
            R"({"name": "Shop", "dependencies": [{"name": "Common"}], "components": [{"name": "Main"}]})");
        dir.Write(
            "content/UI/Common_desc",
            R"({"name": "Common", "dependencies": [{"id": "x", "name": "Shop"}], "components": []})");
        dir.Write("content/Data/level.json", R"({"id": 3, "name": "Genesis"})");
        dir.Write("content/Data/broken.json", R"({"id": )");
        dir.Write("content/Scenes/Coin.scene", R"({"name": "Coin"})");
        bg = std::make_unique<manna::testing::BgFixture>();
        assets::ResourceModuleParams params;
        params.playMode = assets::PlayMode::EditorSimulateMode;
        params.contentFolder = (dir.path() / "content").string();
        module = std::make_unique<assets::ResourceModule>(params, *bg->engine);
    }
    void TearDown() override {
        module.reset();
        ui::Package::RemoveAllPackages();
    }
    void Init() {
        auto op = module->InitPackage();
        for (int i = 0; i < 2000 && !op.IsDone(); ++i) {
            bg->engine->Step(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(op.status(), assets::OperationStatus::Succeeded) << op.error();
    }
    std::vector<std::string> Errors() const { return bg->Lines(engine::LogType::Error); }
};

}  // namespace

// Names containing "Att" must come from the built-in UI folder, under the
// name up to its first "_" (or the whole name); the "Att" package registers
// once through the cached loader.
TEST_F(ResFixture, AttNamesReadTheBuiltinUiFolder) {
    auto description = ResManager::LoadRes("Att_desc");
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->address(), "UI/Att/Att_desc");
    EXPECT_EQ(ResManager::LoadRes("Attention"), nullptr);  // would be UI/Attention/Attention
    EXPECT_EQ(Errors(), std::vector<std::string>({"Failed to load resource: Attention"}));

    auto* att = ResManager::AddUiPackage("Att");
    ASSERT_NE(att, nullptr);
    ASSERT_EQ(att->resourceFiles().size(), 1u);
    EXPECT_EQ(att->resourceFiles()[0].destroyMethod, ui::DestroyMethod::Custom);
    EXPECT_TRUE(att->HasComponent("att"));
    EXPECT_TRUE(att->HasComponent("AttpopGod"));
    EXPECT_EQ(ResManager::AddUiPackage("Att"), att);
    EXPECT_NE(ui::Package::CreateObject("Att", "AttpopGod"), nullptr);
    EXPECT_NE(ui::Package::CreateObject("Att", "att"), nullptr);
    EXPECT_EQ(Errors().size(), 1u);
}

// The two shipped fonts come from the built-in folder by exact name only;
// other names, and every RegisterFont, go to the resource module.
TEST_F(ResFixture, FontsByExactNameOnly) {
    auto font = ResManager::LoadFont("CALIBRI");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->address(), "UI/Font/CALIBRI");
    EXPECT_NE(ResManager::LoadFont("CALIBRIB"), nullptr);
    Init();
    EXPECT_EQ(ResManager::LoadFont("calibri"), nullptr);
    ResManager::RegisterFont("CALIBRI");
    EXPECT_EQ(ui::FontRegistry::GetFont("CALIBRI"), nullptr);
    EXPECT_EQ(Errors(), std::vector<std::string>({"Failed to load resource: calibri",
                                                  "Failed to load resource: CALIBRI"}));
    ResManager::RegisterFont("Serif.ttf");
    auto serif = ui::FontRegistry::GetFont("Serif.ttf");
    ASSERT_NE(serif, nullptr);
    EXPECT_EQ(serif->name(), "Serif.ttf");
}

// Dependencies are followed depth first, each package registered once even
// when two depend on each other, and a name is never handled twice.
TEST_F(ResFixture, PackageDependenciesOnceEachEvenInACycle) {
    Init();
    ResManager::LoadPkgDepth("Shop");
    EXPECT_EQ(ResManager::nameList(), std::vector<std::string>({"Shop", "Common"}));
    EXPECT_NE(ui::Package::GetByName("Shop"), nullptr);
    EXPECT_NE(ui::Package::GetByName("Common"), nullptr);
    ui::Package::RemovePackage("Shop");
    ResManager::LoadPkgDepth("Shop");
    EXPECT_EQ(ui::Package::GetByName("Shop"), nullptr);
    EXPECT_EQ(ResManager::nameList().size(), 2u);
    EXPECT_TRUE(Errors().empty());
}

// JSON files: parsed into the asked type and released once; a missing file
// gives the default with the plain line; a malformed one throws and stays
// loaded.
TEST_F(ResFixture, JsonFilesParseOrDefault) {
    Init();
    const auto level = ResManager::LoadJosn<nlohmann::json>("level.json");
    EXPECT_EQ(level.at("name"), "Genesis");
    EXPECT_EQ(module->CachedReferenceCount("level.json"), 0);
    EXPECT_EQ(ResManager::LoadJosn<int>("missing.json"), 0);
    EXPECT_EQ(ResManager::LoadJosn<std::string>("missing.json"), "");
    EXPECT_THROW(ResManager::LoadJosn<nlohmann::json>("broken.json"), nlohmann::json::parse_error);
    EXPECT_EQ(module->CachedReferenceCount("broken.json"), 1);
    EXPECT_EQ(bg->Lines(engine::LogType::Log),
              std::vector<std::string>(
                  {"Not Found Json File:missing.json", "Not Found Json File:missing.json"}));
}

// Templates are instantiated through the module; a missing one gives none and
// the error line.
TEST_F(ResFixture, SceneObjectsFromTemplates) {
    Init();
    auto* coin = ResManager::LoadSceneObject("Coin.scene");
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(coin->name(), "Coin");
    EXPECT_EQ(ResManager::LoadSceneObject("Nope.scene"), nullptr);
    EXPECT_EQ(Errors(), std::vector<std::string>({"Failed to load resource: Nope.scene"}));
}

// A load that throws inside the module is caught: the error line, the
// exception's text on standard output, then the not-found line again.
TEST_F(ResFixture, ThrowingLoadIsReportedTwice) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ResManager::LoadRes("level.json"), nullptr);  // package not initialised yet
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(Errors(), std::vector<std::string>({"Failed to load resource: level.json",
                                                  "Failed to load resource: level.json"}));
}

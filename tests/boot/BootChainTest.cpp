#include <gtest/gtest.h>

#include <memory>

#include "background/GameBgPanel.h"
#include "boot/BootFixture.h"
#include "boot/BootProcedures.h"
#include "boot/ProcedureBase.h"
#include "device/FirebaseStartup.h"
#include "platform/framework/ProcedureFsm.h"
#include "support/LogCapture.h"

using namespace manna;
using manna::testing::BootFixture;
using View::UI::Panel::Bg::GameBgPanel;

namespace {
constexpr const char* kLaunch = "GameMain.Procedure.ProcedureLaunch";
constexpr const char* kSplash = "GameMain.Procedure.ProcedureSplash";
constexpr const char* kInitPackage = "GameMain.Procedure.ProcedureInitPackage";
}  // namespace

// Launch and splash must each be current for exactly one update, so package
// initialisation is entered in the second frame and not before.
TEST(BootChain, ReachesInitPackageInExactlyTwoUpdates) {
    BootFixture boot;
    auto& fsm = *boot.runtime->procedures();
    EXPECT_EQ(fsm.CurrentName(), "");  // the module starts with the first frame
    boot.engine().Step(1.0f / 60);
    EXPECT_EQ(fsm.CurrentName(), kSplash);
    boot.engine().Step(1.0f / 60);
    EXPECT_EQ(fsm.CurrentName(), kInitPackage);
    EXPECT_EQ(fsm.History(), (std::vector<std::string>{kLaunch, kSplash, kInitPackage}));
}

// Launch creates one background panel object and one crash-reporting object;
// a scene change destroys the first and keeps the second.
TEST(BootChain, LaunchObjectsAndSceneChange) {
    BootFixture boot;
    boot.engine().Step(1.0f / 60);
    auto count = [&](const std::string& name) {
        // Find returns the first; a second one would be a duplicate launch.
        auto* first = boot.engine().Find(name);
        if (!first)
            return 0;
        first->SetName("__counted");
        int n = 1 + (boot.engine().Find(name) ? 1 : 0);
        first->SetName(name);
        return n;
    };
    EXPECT_EQ(count("GameBgPanel"), 1);
    EXPECT_EQ(count("Firebase"), 1);
    auto* panel = boot.engine().Find("GameBgPanel")->GetComponent<GameBgPanel>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(GameBgPanel::Inst(), panel);
    ASSERT_NE(boot.engine().Find("Firebase")->GetComponent<Main::FirebaseStartup>(), nullptr);

    boot.engine().LoadScene("Next");
    EXPECT_EQ(boot.engine().Find("GameBgPanel"), nullptr);
    EXPECT_EQ(GameBgPanel::Inst(), nullptr);
    auto* firebase = boot.engine().Find("Firebase");
    ASSERT_NE(firebase, nullptr);
    EXPECT_NE(firebase->GetComponent<Main::FirebaseStartup>(), nullptr);
}

// Every procedure answers UseNativeDialog as its table says, the same on every
// query.
TEST(BootChain, UseNativeDialogAnswers) {
    GameMain::Procedure::RegisterBootProcedures();
    const std::vector<std::pair<std::string, bool>> expected = {
        {"ProcedureLaunch", true},          {"ProcedureSplash", true},
        {"ProcedureInitPackage", false},    {"ProcedureUpdateVersion", true},
        {"ProcedureUpdateManifest", false}, {"ProcedureCreateDownloader", false},
        {"ProcedureDownloadFile", false},   {"ProcedureDownloadOver", false},
        {"ProcedureInitResources", true},   {"ProcedurePreload", true},
        {"ProcedureLoadAssembly", true},    {"ProcedureStartGame", false},
    };
    ASSERT_EQ(GameMain::Procedure::BootProcedureNames().size(), expected.size());
    for (const auto& [name, answer] : expected) {
        auto state = framework::ProcedureTypes::Instance().Create("GameMain.Procedure." + name);
        auto* procedure = dynamic_cast<GameMain::Procedure::ProcedureBase*>(state.get());
        ASSERT_NE(procedure, nullptr) << name;
        EXPECT_EQ(procedure->UseNativeDialog(), answer) << name;
        EXPECT_EQ(procedure->UseNativeDialog(), answer) << name;
    }
}

// Bad settings must stop the runtime before anything starts, with a message
// naming the key.
TEST(BootRuntime, SettingsErrorsNameTheKey) {
    struct Case {
        const char* key;
        nlohmann::json value;
        const char* expected;
    } cases[] = {
        {"engine.screenWidth", "wide", "key 'engine.screenWidth' must be an integer, found string"},
        {"engine.screenHeight", 0, "key 'engine.screenHeight' must be positive"},
        {"engine.frameRate", 1.5, "key 'engine.frameRate' must be an integer"},
        {"engine.platform", "Windows", "key 'engine.platform' must be Android"},
        {"log.minimumLevel", "loud", "key 'log.minimumLevel' must be debug"},
        {"crash.dependencyStatus", "ok", "key 'crash.dependencyStatus' must be an integer"},
        {"procedures.types", nlohmann::json::array({kLaunch, "GameMain.Procedure.Nope"}),
         "key 'procedures.types[1]' names an unknown procedure 'GameMain.Procedure.Nope'"},
        {"procedures.types", "all", "key 'procedures.types' must be an array of strings"},
        {"procedures.entrance", kSplash, "key 'procedures.entrance' names"},
    };
    for (const auto& c : cases) {
        manna::testing::TempDir dir;
        auto settings = manna::testing::SampleSettings(dir);
        if (std::string(c.key) == "procedures.entrance")
            settings["procedures"]["types"] = {kLaunch};
        const std::string key = c.key;
        settings[key.substr(0, key.find('.'))][key.substr(key.find('.') + 1)] = c.value;
        try {
            boot::BootRuntime runtime(framework::Settings(settings, dir.File("s.json")));
            ADD_FAILURE() << c.key;
        } catch (const framework::SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
            EXPECT_EQ(engine::Engine::Current(), nullptr) << c.key;
        }
    }
}

// The procedure list and entrance come from the settings: a shorter chain
// configured there is what runs.
TEST(BootRuntime, ProceduresComeFromTheSettings) {
    manna::testing::TempDir dir;
    auto settings = manna::testing::SampleSettings(dir);
    settings["procedures"] = {{"types", {kLaunch, kSplash, kInitPackage}}, {"entrance", kLaunch}};
    BootFixture boot(settings);
    boot.engine().Step(0.1f);
    boot.engine().Step(0.1f);
    EXPECT_EQ(boot.runtime->CurrentProcedureName(), kInitPackage);
    EXPECT_FALSE(boot.runtime->ReachedFinalState());
}

// The sample settings that `make run` uses must be accepted as they stand.
TEST(BootRuntime, SampleSettingsAreValid) {
    manna::testing::TempDir dir;
    auto settings =
        framework::Settings::Load(std::string(MANNA_SOURCE_DIR) + "/content/settings.json");
    settings.Set("engine.keyValueStore", dir.File("prefs.sqlite"));
    settings.Set("crash.reportsFolder", dir.File("reports"));
    boot::BootRuntime runtime(std::move(settings));
    const manna::testing::LogCapture quiet(runtime.engine().log());
    runtime.engine().Step(1.0f / 60);
    runtime.engine().Step(1.0f / 60);
    ASSERT_GE(runtime.procedures()->History().size(), 3u);
    EXPECT_EQ(runtime.procedures()->History()[2], kInitPackage);
    EXPECT_EQ(runtime.frameRate(), 60);
}

// A scene change made by the game logic must not end the boot: the framework's
// root object "Framework" survives it, so the final procedure stays current.
// Should the game logic destroy "Framework" itself, the runtime must not read
// the freed machine (it kept a raw pointer to it).
TEST(BootRuntime, FinalProcedureOutlivesSceneChanges) {
    constexpr const char* kStartGame = "GameMain.Procedure.ProcedureStartGame";
    manna::testing::TempDir dir;
    auto settings = manna::testing::SampleSettings(dir);
    settings["procedures"] = {{"types", {kStartGame}}, {"entrance", kStartGame}};
    BootFixture boot(settings);
    boot.engine().Step(0.1f);
    ASSERT_TRUE(boot.runtime->ReachedFinalState());

    boot.engine().LoadScene("Level1");
    boot.engine().Step(0.1f);
    ASSERT_NE(boot.engine().Find("Framework"), nullptr);
    EXPECT_TRUE(boot.runtime->ReachedFinalState());
    EXPECT_EQ(boot.runtime->procedures()->History(), std::vector<std::string>{kStartGame});

    boot.engine().Destroy(boot.engine().Find("Framework"));
    EXPECT_EQ(boot.runtime->procedures(), nullptr);
    EXPECT_EQ(boot.runtime->CurrentProcedureName(), "");
    EXPECT_FALSE(boot.runtime->ReachedFinalState());
}

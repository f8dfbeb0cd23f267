// The boot's paths from package initialisation to game start, in each play
// mode, against a package made by the packer and a loopback server.
#include <gtest/gtest.h>

#include <set>

#include <atomic>
#include <optional>
#include <thread>

#include "pipeline/PipelineFixture.h"
#include "platform/framework/PreloadWork.h"
#include "platform/framework/Settings.h"
#include "platform/ui/Package.h"
#include "quiz/QuestionModel.h"

using namespace manna;
using assets::PlayMode;
using framework::LogLevel;
using manna::testing::Pipeline;

namespace {

using Names = std::vector<std::string>;

const Names kHostDownloadPath = {"ProcedureInitPackage",    "ProcedureUpdateVersion",
                                 "ProcedureUpdateManifest", "ProcedureCreateDownloader",
                                 "ProcedureDownloadFile",   "ProcedureDownloadOver",
                                 "ProcedureLoadAssembly",   "ProcedureStartGame"};

class BootPath : public ::testing::Test {
protected:
    Pipeline p;
};

}  // namespace

// Host mode with a fresh cache must fetch the update data, download every
// bundle with progress lines, load the module from the downloaded bytes and
// start "GameMgr"; a second boot over the kept cache must find nothing to
// download and go straight to code loading without asking the update data
// again from the downloader step.
TEST_F(BootPath, HostModeDownloadsThenBootsFromTheKeptCache) {
    p.PackVersion("1.0.0");
    p.ServePackage();
    p.Boot();
    ASSERT_TRUE(p.ReachProcedure("ProcedureStartGame")) << "stuck in " << p.Current();
    p.StepFrames(3);
    EXPECT_EQ(p.Path(), kHostDownloadPath);
    EXPECT_TRUE(p.GameMgrRunning());
    EXPECT_TRUE(p.Logged(LogLevel::Info, "Updatable resource mode detected."));
    EXPECT_TRUE(p.Logged(LogLevel::Info, "更新资源清单！！！"));
    EXPECT_TRUE(p.Logged(LogLevel::Info, "创建补丁下载器"));
    EXPECT_TRUE(p.Logged(LogLevel::Info, "Found total 5 files that need download ！"));
    EXPECT_TRUE(p.Logged(LogLevel::Warning, "On RequestVersion"));
    EXPECT_TRUE(p.Logged(LogLevel::Info, "开始下载更新文件！"));
    EXPECT_TRUE(p.Logged(LogLevel::Info, "下载完成!!!"));
    EXPECT_FALSE(p.Containing("正在更新，已更新 ").empty());
    EXPECT_TRUE(p.Logged(LogLevel::Debug, "Assembly [ GameLogic ] loaded"));
    EXPECT_TRUE(p.Logged(LogLevel::Info, "[GameMgr] The game has started (module loaded)"));
    EXPECT_EQ(p.server.RequestCount("/update-data"), 2);
    EXPECT_TRUE(p.unhandled.empty()) << p.unhandled.front();

    p.Shutdown();
    p.lines.clear();
    p.Boot();
    ASSERT_TRUE(p.ReachProcedure("ProcedureStartGame")) << "stuck in " << p.Current();
    EXPECT_EQ(p.Path(),
              (Names{"ProcedureInitPackage", "ProcedureUpdateVersion", "ProcedureUpdateManifest",
                     "ProcedureCreateDownloader", "ProcedureDownloadOver", "ProcedureLoadAssembly",
                     "ProcedureStartGame"}));
    EXPECT_TRUE(p.Logged(LogLevel::Info, "Not found any download files !"));
    EXPECT_EQ(p.CountLines("On RequestVersion"), 0);
    EXPECT_EQ(p.server.RequestCount("/update-data"), 3);  // package initialisation only
    p.StepFrames(2);
    EXPECT_TRUE(p.GameMgrRunning());
}

// Offline mode must make no HTTP request, wait one second of scaled time in
// ProcedureInitResources, preload the tagged assets and start the game from
// the built-in package.
TEST_F(BootPath, OfflineModeBootsFromTheBuiltInPackage) {
    p.PackVersion("1.0.0");
    p.SetPlayMode(PlayMode::OfflinePlayMode);
    p.Boot();
    ASSERT_TRUE(p.ReachProcedure("ProcedureInitResources"));
    const double entered = p.engine->time().time;
    ASSERT_TRUE(p.ReachProcedure("ProcedurePreload"));
    EXPECT_GE(p.engine->time().time - entered, 1.0);
    EXPECT_LT(p.engine->time().time - entered, 1.0 + 0.05);
    ASSERT_TRUE(p.ReachProcedure("ProcedureStartGame")) << "stuck in " << p.Current();
    EXPECT_EQ(p.Path(), (Names{"ProcedureInitPackage", "ProcedureInitResources", "ProcedurePreload",
                               "ProcedureLoadAssembly", "ProcedureStartGame"}));
    EXPECT_TRUE(p.Logged(LogLevel::Info, "Package resource mode detected."));
    EXPECT_TRUE(p.Logged(LogLevel::Info, "Init resources complete."));
    EXPECT_EQ(p.Containing("Success preload asset from '").size(), 3u);
    EXPECT_EQ(p.server.RequestCount("/update-data"), 0);
    p.StepFrames(3);
    EXPECT_TRUE(p.GameMgrRunning());
    EXPECT_TRUE(p.Logged(LogLevel::Info, "[GameMgr] Read 'Config/game.json': title 'Manna'"));
}

// Web mode must go from the manifest straight to preloading, whatever the
// updatable-while-playing setting, and still load the module.
TEST_F(BootPath, WebModeSkipsTheDownloader) {
    p.PackVersion("1.0.0");
    p.ServePackage();
    p.SetPlayMode(PlayMode::WebPlayMode);
    p.Boot();
    ASSERT_TRUE(p.ReachProcedure("ProcedureStartGame")) << "stuck in " << p.Current();
    EXPECT_EQ(p.Path(),
              (Names{"ProcedureInitPackage", "ProcedureUpdateVersion", "ProcedureUpdateManifest",
                     "ProcedurePreload", "ProcedureLoadAssembly", "ProcedureStartGame"}));
    p.StepFrames(3);
    EXPECT_TRUE(p.GameMgrRunning());
}

// Host mode with updatable-while-playing on must preload instead of creating
// the downloader; with the update-data switch off no update data is asked for.
TEST_F(BootPath, HostModeUpdatableWhilePlayingWithSwitchOff) {
    p.PackVersion("1.0.0");
    p.ServePackage();
    p.settings["resource"]["updatableWhilePlaying"] = true;
    p.settings["updateData"]["enabled"] = false;
    p.Boot();
    ASSERT_TRUE(p.ReachProcedure("ProcedureStartGame")) << "stuck in " << p.Current();
    EXPECT_EQ(p.Path(),
              (Names{"ProcedureInitPackage", "ProcedureUpdateVersion", "ProcedureUpdateManifest",
                     "ProcedurePreload", "ProcedureLoadAssembly", "ProcedureStartGame"}));
    EXPECT_EQ(p.server.RequestCount("/update-data"), 0);
}

// Editor simulation must take the content folder, preload nothing, find the
// linked-in module among the loaded assemblies and start it.
TEST_F(BootPath, EditorSimulationUsesTheLinkedModule) {
    p.SetPlayMode(PlayMode::EditorSimulateMode);
    p.Boot(engine::RuntimePlatform::LinuxEditor);
    ASSERT_TRUE(p.ReachProcedure("ProcedureStartGame")) << "stuck in " << p.Current();
    EXPECT_EQ(p.Path(), (Names{"ProcedureInitPackage", "ProcedurePreload", "ProcedureLoadAssembly",
                               "ProcedureStartGame"}));
    EXPECT_TRUE(p.Logged(LogLevel::Info, "Editor resource mode detected."));
    EXPECT_TRUE(p.Containing("Success preload asset").empty());
    EXPECT_TRUE(p.Containing("LoadAsset: [").empty());
    p.StepFrames(3);
    EXPECT_TRUE(p.Logged(LogLevel::Info, "[GameMgr] The game has started (module linked in)"));
    EXPECT_EQ(p.server.RequestCount("/update-data"), 0);
}

// Three preload assets of which the second cannot be loaded: one warning with
// its address and error, two debug lines with the addresses, and the boot goes
// on to code loading once every request has finished.
TEST_F(BootPath, PreloadWithOneFailingAssetOfThreeGoesOn) {
    p.PackVersion("1.0.0");
    p.ServePackage();
    p.server.Inject(p.FilePath(p.BundleFileOf("Config/b.json")), manna::testing::Fault::NotFound,
                    -1);
    p.SetPlayMode(PlayMode::WebPlayMode);
    p.Boot();
    ASSERT_TRUE(p.ReachProcedure("ProcedureLoadAssembly")) << "stuck in " << p.Current();
    const auto warnings = p.Containing("Can not preload asset from '");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, LogLevel::Warning);
    EXPECT_EQ(warnings[0].text.rfind(
                  "Can not preload asset from 'Config/b.json' with error message '", 0),
              0u)
        << warnings[0].text;
    const auto successes = p.Containing("Success preload asset from '");
    ASSERT_EQ(successes.size(), 2u);
    // Loads finish in any order; each line carries its own address.
    std::set<std::string> addresses;
    for (const auto& line : successes) {
        EXPECT_EQ(line.level, LogLevel::Debug);
        addresses.insert(line.text.substr(0, line.text.find("' duration '")));
    }
    EXPECT_EQ(addresses, (std::set<std::string>{"Success preload asset from 'Config/a.json",
                                                "Success preload asset from 'Config/game.json"}));
}

// Work registered with PreloadWork runs on a worker while the configs (or,
// in a boot that downloads, the code) load, and the step waits for it: its
// main-thread part runs on the main thread while that step is current, even
// when the work outlasts every load. The quiz's UI package and level table
// are ready that way before the game starts; a job that raises is logged and
// the boot goes on.
TEST(BootPreloadWork, RunsOnAWorkerAndTheStepWaitsForIt) {
    static std::atomic<bool> ranOnMain{true};
    static std::string partRanIn;
    static Pipeline* pipeline = nullptr;
    static const bool registered = [] {
        manna::framework::PreloadWork::Add("probe", []() -> std::function<void()> {
            ranOnMain = manna::engine::Engine::CurrentOnThisThread() != nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(400));  // past every load
            return [] { partRanIn = pipeline->Current(); };
        });
        manna::framework::PreloadWork::Add(
            "failing", []() -> std::function<void()> { throw std::runtime_error("no disk"); });
        return true;
    }();
    ASSERT_TRUE(registered);
    const auto sample = std::filesystem::path(MANNA_SOURCE_DIR) / "content" / "package";
    const struct {
        const char* name;
        std::optional<PlayMode> mode;
        const char* step;
    } cases[] = {
        {"with the preload step", PlayMode::OfflinePlayMode, "ProcedurePreload"},
        {"a boot that downloads", std::nullopt, "ProcedureLoadAssembly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline p;
        pipeline = &p;
        ranOnMain = true;
        partRanIn.clear();
        ui::Package::RemovePackage("Quiz");
        for (const auto& entry : std::filesystem::directory_iterator(sample / "UI" / "Quiz"))
            p.WriteContent("UI/Quiz/" + entry.path().filename().string(),
                           manna::testing::ReadBytes(entry.path()));
        p.WriteContent("Config/quiz_levels.json",
                       manna::testing::ReadBytes(sample / "Config" / "quiz_levels.json"));
        p.WriteContent("package.json", R"({
  "bundles": [
    {"name": "code", "include": ["Code/*"], "kind": "bytes", "address": "name"},
    {"name": "config", "include": ["Config/*.json"], "tags": ["PRELOAD"]},
    {"name": "data", "include": ["Data/*"]},
    {"name": "ui_quiz", "include": ["UI/Quiz/*"], "kind": "ui", "address": "name"}
  ]
})");
        p.PackVersion("1.0.0");
        p.ServePackage();
        if (c.mode)
            p.SetPlayMode(*c.mode);
        p.Boot();
        ASSERT_TRUE(p.ReachProcedure("ProcedureStartGame")) << "stuck in " << p.Current();
        EXPECT_FALSE(ranOnMain);
        EXPECT_EQ(partRanIn, c.step);
        EXPECT_TRUE(
            p.Logged(LogLevel::Warning,
                     "Preload work 'failing' failed: no disk; it is done at its first use"));
        // Ready before the game starts (the game logic opens the quiz in its
        // first frame, still to come), without an error line.
        EXPECT_TRUE(p.Containing("The quiz panel opened").empty());
        auto* quiz = ui::Package::GetByName("Quiz");
        ASSERT_NE(quiz, nullptr);
        EXPECT_TRUE(quiz->HasComponent("QuestionView"));
        ASSERT_TRUE(Main::Question::Quiz::QuestionModel::Inst().HasLevelTable());
        EXPECT_FALSE(Main::Question::Quiz::QuestionModel::Inst().LevelTable().empty());
        EXPECT_TRUE(p.Containing("Failed to").empty()) << p.Containing("Failed to").front().text;
        p.Shutdown();
    }
}

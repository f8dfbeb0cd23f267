// How `manna run` ends, run as a user runs it against a packed package on a
// loopback server: its exit code, its last line, and a clean stop at any
// moment (the AddressSanitizer build runs the same cases).

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/PipelineFixture.h"
#include "support/ProcessRun.h"

namespace {

using manna::testing::CommandResult;
using manna::testing::Fault;
using manna::testing::Pipeline;

std::string LastLine(const std::string& output) {
    std::string text = output;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

// The pipeline's package packed and served, its settings ready for the command line.
void Prepare(Pipeline& p) {
    p.PackVersion("1.0.0");
    p.ServePackage();
    p.settings["crash"] = {{"reportsFolder", p.temp.File("reports")}};
}

// Runs manna with the pipeline's settings; sends signal once marker shows.
CommandResult RunManna(Pipeline& p, std::vector<std::string> args, const std::string& marker = "",
                       int signal = 0) {
    // The embedded JVM needs its own sanitizer options.
    std::vector<std::string> environment;
    if (p.settings.contains("host"))
        environment.push_back(MANNA_JVM_TEST_ENV_TEXT);
    const std::string config = p.temp.Write("settings.json", p.settings.dump(2));
    std::vector<std::string> argv = {MANNA_CLI, "run", "--config", config};
    argv.insert(argv.end(), args.begin(), args.end());
    return manna::testing::RunAndSignal(argv, marker, signal, environment);
}

struct Case {
    std::string name;
    std::function<void(Pipeline&)> arrange;
    std::vector<std::string> args;  // "{temp}" stands for the pipeline's temporary folder
    std::string marker;             // SIGTERM once the output shows it ("" for none)
    int exitCode;
    std::string lastLine;  // what the last line holds
};

void RunCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline p;
        Prepare(p);
        c.arrange(p);
        std::vector<std::string> args = c.args;
        for (auto& arg : args)
            if (const auto at = arg.find("{temp}"); at != std::string::npos)
                arg.replace(at, 6, p.temp.path().string());
        const auto result = RunManna(p, args, c.marker, c.marker.empty() ? 0 : SIGTERM);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        const std::string last = LastLine(result.output);
        EXPECT_EQ(last.rfind("manna run: stopped after ", 0), 0u) << result.output;
        EXPECT_NE(last.find(c.lastLine), std::string::npos) << last;
        EXPECT_EQ(result.output.find("Sanitizer"), std::string::npos) << result.output;
        if (c.exitCode == 1) {  // more seconds would not help
            EXPECT_EQ(result.output.find("give --seconds"), std::string::npos) << result.output;
        }
    }
}

void CorruptSignature(Pipeline& p) {
    const std::string sig = p.lastPack.signatureFile;
    std::string bytes = manna::testing::ReadBytes(p.lastPack.packageFolder / sig);
    bytes[0] ^= 0x20;
    p.server.Serve(p.FilePath(sig), bytes);
}

}  // namespace

// A boot whose step failed must end the run at once (not at its 30 s limit)
// with exit code 1 and a last line naming the procedure and the failure.
TEST(RunEnd, FailedBootEndsAtOnceWithOne) {
    const std::string failed = ": the boot failed: ";
    RunCases({
        {"version not found",
         [](Pipeline& p) {
             p.server.Inject(p.FilePath("DefaultPackage.version"), Fault::NotFound, -1);
         },
         {"--seconds", "30"},
         "",
         1,
         "ProcedureUpdateVersion" + failed},
        {"bad signature",
         CorruptSignature,
         {"--seconds", "30"},
         "",
         1,
         "ProcedureUpdateManifest" + failed},
        // The partial chart's line must not push the failure off the last line.
        {"bad signature, with a timeline",
         CorruptSignature,
         {"--seconds", "30", "--timeline", "3:{temp}/opening.svg"},
         "",
         1,
         "ProcedureUpdateManifest" + failed},
        {"bad public key",
         [](Pipeline& p) { p.settings["resource"]["publicKey"] = "0badc0de"; },
         {"--seconds", "30"},
         "",
         1,
         "ProcedureInitPackage" + failed},
        {"missing game logic",
         [](Pipeline& p) { p.settings["code"]["mainLogicAssembly"] = "Other.dll"; },
         {"--seconds", "30"},
         "",
         1,
         "ProcedureStartGame" + failed + "Main logic assembly missing."},
    });
}

// A run that goes well exits 0 however it ends: at its limit, at the game's
// start with --until-start, or on SIGTERM once the game runs (with no limit it
// would run on). A boot that waits by design says what it waits for, and ends
// an --until-start run, which it would never start.
TEST(RunEnd, GoodRunsExitWithZero) {
    RunCases({
        {"frame limit", [](Pipeline&) {}, {"--frames", "5"}, "", 0, "after 5 frames"},
        {"until start",
         [](Pipeline&) {},
         {"--until-start"},
         "",
         0,
         "in GameMain.Procedure.ProcedureStartGame: the game started"},
        {"interrupted",
         [](Pipeline&) {},
         {},
         "[GameMgr] The game has started",
         0,
         "in GameMain.Procedure.ProcedureStartGame"},
        // Ends where the boot settles into its wait, not at a time limit (it
        // would otherwise run until the harness kills it): the boot's own
        // delays take 1.5 s of the way there, so a loaded machine missed a 2 s
        // limit.
        {"update data off",
         [](Pipeline& p) { p.settings["updateData"]["enabled"] = false; },
         {"--until-start"},
         "",
         0,
         "in GameMain.Procedure.ProcedureCreateDownloader: the boot waits: 5 files to download, "
         "but the update data is switched off (updateData.enabled), so no download starts"},
        // --until-start ends a boot that waits by design at once (not at its
        // limit), with its reason.
        {"update data off, until start",
         [](Pipeline& p) { p.settings["updateData"]["enabled"] = false; },
         {"--until-start", "--seconds", "30"},
         "",
         0,
         "in GameMain.Procedure.ProcedureCreateDownloader: the boot waits: 5 files to download"},
    });
}

// On a terminal the download bar must end with the download: on loopback the
// files arrive and the boot moves on inside one frame, and the bar was left at
// "0%" above the download's end and the code load, redrawn below every line.
TEST(RunEnd, TerminalDownloadBarEndsWithTheDownload) {
    Pipeline p;
    Prepare(p);
    const std::string config = p.temp.Write("settings.json", p.settings.dump(2));
    const auto result =
        manna::testing::RunAndSignal({MANNA_CLI, "run", "--config", config, "--until-start"}, "", 0,
                                     {"TERM=xterm"}, 60, /*onTerminal=*/true);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const size_t over = result.output.find("[boot] GameMain.Procedure.ProcedureDownloadOver");
    ASSERT_NE(over, std::string::npos) << result.output;
    const std::string before = result.output.substr(0, over);
    const size_t lastBar = before.rfind("Downloading [");
    ASSERT_NE(lastBar, std::string::npos) << result.output;
    const std::string bar = before.substr(lastBar, before.find('\r', lastBar) - lastBar);
    EXPECT_NE(bar.find("100%  5/5 files"), std::string::npos) << bar;
    EXPECT_EQ(result.output.find("Downloading [", over), std::string::npos) << result.output;
}

// Ending the shell while work is in flight must stop transfers, hash jobs,
// loads and the host's threads before what they post into is freed, and
// still print the usual last line (AddressSanitizer saw the engine used after
// it was freed). Each case stops with SIGTERM at a moment where that work runs.
TEST(RunEnd, StopsCleanlyAtAnyMoment) {
    const auto boot = [](const char* procedure) {
        return std::string("[boot] GameMain.Procedure.") + procedure;
    };
    // Stalls a file of the package, or the bundle of an asset address.
    const auto stall = [](const std::string& file, bool bundleOf = false) {
        return [file, bundleOf](Pipeline& p) {
            p.server.Inject(p.FilePath(bundleOf ? p.BundleFileOf(file) : file), Fault::Stall, -1);
        };
    };
    const auto web = [](std::function<void(Pipeline&)> then) {
        return [then](Pipeline& p) {
            p.SetPlayMode(manna::assets::PlayMode::WebPlayMode);
            then(p);
        };
    };
    RunCases({
        {"version request",
         stall("DefaultPackage.version"),
         {},
         boot("ProcedureUpdateVersion"),
         0,
         "in GameMain.Procedure.ProcedureUpdateVersion"},
        {"manifest",
         stall("DefaultPackage_1.0.0.manifest"),
         {},
         boot("ProcedureUpdateManifest"),
         0,
         "in GameMain.Procedure.ProcedureUpdateManifest"},
        {"download",
         [](Pipeline& p) {
             p.server.Inject(p.FilePath(p.BundleFileOf("GameLogic.dll")), Fault::Trickle, -1);
         },
         {},
         "正在更新",
         0,
         "in GameMain.Procedure.ProcedureDownloadFile"},
        {"preload",
         web(stall("Config/game.json", true)),
         {},
         boot("ProcedurePreload"),
         0,
         "in GameMain.Procedure.ProcedurePreload"},
        {"on-demand preload while playing",
         [&](Pipeline& p) {
             p.settings["resource"]["updatableWhilePlaying"] = true;
             stall("Config/game.json", true)(p);
         },
         {},
         boot("ProcedurePreload"),
         0,
         "in GameMain.Procedure.ProcedurePreload"},
        {"code load",
         web(stall("GameLogic.dll", true)),
         {},
         boot("ProcedureLoadAssembly"),
         0,
         "in GameMain.Procedure.ProcedureLoadAssembly"},
        {"host ad callbacks",
         [](Pipeline& p) {
             p.settings["host"] = {{"kind", "java"}};
         },
         {},
         "[HostRoundTrip] Asked the host to load and show a rewarded ad",
         0,
         "in GameMain.Procedure.ProcedureStartGame"},
    });
}

// Guards against a second sample run emptying the cache of one under way (the
// first then failed to load the files it had downloaded): the cache's lock is
// taken before anything is deleted, so the second run ends with the lock's
// refusal line and the first one's files stay.
TEST(RunEnd, SecondSampleRunLeavesTheFirstOnesCacheAlone) {
    namespace fs = std::filesystem;
    // The sample run's cache: <build>/run/cache beside <build>/src/app/manna.
    const fs::path cache =
        fs::path(MANNA_CLI).parent_path().parent_path().parent_path() / "run" / "cache";
    const std::vector<std::string> environment = {MANNA_JVM_TEST_ENV_TEXT};
    // Files an earlier run left would be listed before the first run empties
    // the cache on a slow build: only what it downloads counts.
    std::filesystem::remove_all(cache);
    CommandResult first;
    std::thread firstRun([&] {
        // Long enough to outlast the second run's start on a slow (sanitized) build.
        first = manna::testing::RunAndSignal({MANNA_CLI, "run", "--seconds", "30"}, "", 0,
                                             environment, 90);
    });
    // Until the first run has downloaded its bundles into the fresh cache.
    std::vector<fs::path> downloaded;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (downloaded.size() < 2 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        downloaded.clear();
        std::error_code ec;
        for (fs::directory_iterator it(cache / "DefaultPackage" / "bundles", ec), last;
             !ec && it != last; it.increment(ec))
            // Stored bundles only: a store in progress renames its temporary file.
            if (it->path().extension() == ".bundle")
                downloaded.push_back(it->path());
    }
    if (downloaded.size() < 2) {
        firstRun.join();
        FAIL() << "the first run downloaded nothing: " << first.output;
    }
    const auto second =
        manna::testing::RunAndSignal({MANNA_CLI, "run", "--seconds", "2"}, "", 0, environment, 60);
    for (const auto& file : downloaded)
        EXPECT_TRUE(fs::exists(file)) << file << " was deleted under the first run";
    EXPECT_EQ(second.exitCode, 1) << second.output;
    EXPECT_NE(
        second.output.find("Failed to open cache '" + cache.string() + "': another process (pid "),
        std::string::npos)
        << second.output;
    firstRun.join();
    EXPECT_EQ(first.exitCode, 0) << first.output;
}

// Recovery from a bad release, run as a player's device runs it: real module
// variants built by the suite, packed and served on loopback, each launch its
// own `manna run` process over one cache. Also the process killed at random
// points of a launch and of a fallback, and each way an update can fail with
// boot.playCachedWhenUpdateFails on and off.

#include <gtest/gtest.h>
#include <signal.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pipeline/PipelineFixture.h"
#include "platform/assets/cache/CachedPackage.h"
#include "platform/assets/cache/LaunchLog.h"
#include "platform/assets/cache/LaunchRecovery.h"
#include "platform/assets/trust/TrustedManifest.h"
#include "support/ProcessRun.h"

namespace {

namespace fs = std::filesystem;
using manna::assets::Cache;
using manna::assets::LaunchLog;
using manna::testing::CommandResult;
using manna::testing::Fault;
using manna::testing::Pipeline;
using manna::testing::ReadBytes;

std::string LastLine(const std::string& output) {
    std::string text = output;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string ModulePath(const std::string& variant) {
    if (variant == "Good")
        return RECOVERY_MODULE_Good;
    if (variant == "ThrowInStart")
        return RECOVERY_MODULE_ThrowInStart;
    if (variant == "ThrowInEntry")
        return RECOVERY_MODULE_ThrowInEntry;
    if (variant == "NullWriteInAwake")
        return RECOVERY_MODULE_NullWriteInAwake;
    return RECOVERY_MODULE_ThrowAfterHealthy;
}

// The device: a pipeline whose settings `manna run` reads.
struct Device {
    Pipeline p;
    int64_t sequence = 0;

    Device() {
        p.settings["crash"] = {{"reportsFolder", p.temp.File("reports")}};
        p.settings["recovery"] = {{"healthySeconds", 0.4}};
        p.settings["resource"]["downloader"] = {{"retry", 0}, {"timeoutSeconds", 5}};
    }
    fs::path CacheFolder() const { return p.CacheFolder() / Pipeline::kPackage; }

    // Publishes a release whose game logic is the given variant.
    void Release(const std::string& variant, const std::string& version) {
        p.WriteContent("Code/GameLogic.dll", ReadBytes(ModulePath(variant)));
        manna::assets::PackOptions options{p.Content(), Pipeline::kPackage, version,
                                           p.ServerRoot()};
        options.sequence = ++sequence;
        p.lastPack = manna::assets::Pack(options, p.key);
        p.ServePackage();
    }

    // Runs one launch; ends it with SIGTERM once its output shows marker.
    CommandResult Run(std::vector<std::string> args, double limitSeconds = 60,
                      const std::string& marker = "") {
        const std::string config = p.temp.Write("settings.json", p.settings.dump(2));
        std::vector<std::string> argv = {MANNA_CLI, "run", "--config", config};
        argv.insert(argv.end(), args.begin(), args.end());
        // Under AddressSanitizer, module faults stay the JVM's and ours to handle.
        return manna::testing::RunAndSignal(argv, marker, marker.empty() ? 0 : SIGTERM,
                                            {MANNA_JVM_TEST_ENV_TEXT}, limitSeconds);
    }
    // A launch that runs until it ended well (or 30 s).
    CommandResult RunUntilHealthy(const std::string& version) {
        return Run({"--seconds", "30"}, 60, "The launch of version '" + version + "' ended well");
    }

    std::string Reports() const { return ReadBytes(p.temp.path() / "reports" / "reports.jsonl"); }
    LaunchLog Log(std::string* damage = nullptr) const {
        return LaunchLog::Load(CacheFolder(), damage);
    }
};

// A good release, run past its healthy period: the last good version.
void EstablishGood(Device& d, const std::string& version) {
    d.Release("Good", version);
    const auto run = d.RunUntilHealthy(version);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_TRUE(Has(run.output, "The launch of version '" + version + "' ended well"))
        << run.output;
}

}  // namespace

// A release that fails in its first seconds, in each way game logic can, is
// tried no more than recovery.maxFailedLaunches times: then the device plays
// the last good version, never runs the failed one again even when it comes
// back re-signed with a higher sequence, tells the publisher, and takes a
// later fixed version.
TEST(Recovery, FailingReleasesFallBackToTheLastGoodVersion) {
    struct Case {
        std::string variant;
        int exitCode;         // of a bad launch (-1: killed by its signal)
        std::string failure;  // what its last line says
        std::string report;   // what the crash reports hold besides the fallback
    } cases[] = {
        {"ThrowInStart", 1,
         "ProcedureStartGame: the game logic failed: Component on 'GameMgr' failed: the "
         "release's Start throws",
         ""},
        {"ThrowInEntry", 1, "ProcedureLoadAssembly: the boot failed: ", ""},
        {"NullWriteInAwake", -1,
         ": the game logic crashed: SIGSEGV in module 'GameLogic.dll' of version '1.0.1'",
         "\"type\":\"NativeCrash\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        Device d;
        EstablishGood(d, "1.0.0");
        d.Release(c.variant, "1.0.1");
        const std::string played = "Recovery: version '1.0.1' failed 2 launches in a row";
        int launch = 0;
        CommandResult run;
        for (launch = 1; launch <= 4; ++launch) {
            run = d.Run({"--until-start", "--seconds", "20"});
            if (Has(run.output, played))
                break;
            EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
            EXPECT_TRUE(Has(LastLine(run.output), c.failure)) << run.output;
        }
        // Two bad launches, then the third plays the last good version.
        EXPECT_EQ(launch, 3) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Has(run.output, "version '1.0.0' is played instead")) << run.output;
        EXPECT_TRUE(Has(run.output, "its content failed on this device (version '1.0.1'"))
            << run.output;
        EXPECT_TRUE(Has(run.output, "the active version '1.0.0' is kept")) << run.output;
        EXPECT_TRUE(Has(run.output, "[RecoveryModule Good] started")) << run.output;
        EXPECT_FALSE(Has(run.output, "[RecoveryModule " + c.variant + "]")) << run.output;
        const std::string reports = d.Reports();
        EXPECT_TRUE(Has(reports, "\"type\":\"FailedRelease\"")) << reports;
        EXPECT_TRUE(Has(reports, "version '1.0.1' failed 2 launches in a row")) << reports;
        if (!c.report.empty()) {
            EXPECT_TRUE(Has(reports, c.report)) << reports;
            EXPECT_TRUE(Has(reports, "SIGSEGV")) << reports;
        }
        // The crash folder holds the reports; nothing lands in the current folder.
        EXPECT_FALSE(
            fs::exists(d.CacheFolder() / manna::assets::LaunchRecovery::kNativeReportFile));

        // The same content again under a higher sequence: still refused.
        d.Release(c.variant, "1.0.2");
        run = d.Run({"--until-start", "--seconds", "20"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Has(run.output, "its content failed on this device")) << run.output;
        EXPECT_FALSE(Has(run.output, "[RecoveryModule " + c.variant + "]")) << run.output;

        // A fixed release is taken.
        d.p.WriteContent("Config/game.json", R"({"title": "Manna, fixed"})");
        d.Release("Good", "1.0.3");
        run = d.RunUntilHealthy("1.0.3");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Has(run.output, "The launch of version '1.0.3' ended well")) << run.output;
    }
}

// A failure after the healthy period is the game's own business: the launch
// ended well, and the release stays.
TEST(Recovery, FailureAfterTheHealthyPeriodCountsAsNothing) {
    Device d;
    EstablishGood(d, "1.0.0");
    d.Release("ThrowAfterHealthy", "1.0.1");
    for (int launch = 0; launch < 3; ++launch) {
        const auto run = d.Run({"--seconds", "30"}, 60, "the release throws late");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Has(run.output, "The launch of version '1.0.1' ended well")) << run.output;
        EXPECT_TRUE(Has(run.output, "the release throws late")) << run.output;
        EXPECT_FALSE(Has(run.output, "Recovery:")) << run.output;
    }
    EXPECT_EQ(d.Log().badInARow, 0);
    EXPECT_TRUE(d.Log().failed.empty());
}

namespace {

// Kills launches of a good release at random moments. The record is never
// damaged; a kill inside the healthy period leaves the attempt open, which
// the next start counts as one bad launch; a kill after it counts as nothing.
void KillLaunches(unsigned seed, int trials) {
    Device d;
    d.p.settings["recovery"] = {{"healthySeconds", 0.6}, {"maxFailedLaunches", 1000}};
    EstablishGood(d, "1.0.0");
    d.Release("Good", "1.0.1");
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> moment(0.05, 3.0);
    int inside = 0, after = 0, before = 0;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const LaunchLog previous = d.Log();
        const auto run = d.Run({"--seconds", "30"}, moment(random));
        std::string damage;
        const LaunchLog killed = d.Log(&damage);
        ASSERT_EQ(damage, "");
        const bool endedWell = Has(run.output, "The launch of version '1.0.1' ended well");
        if (endedWell) {
            EXPECT_FALSE(killed.open);
            ASSERT_TRUE(killed.lastGood);
            EXPECT_EQ(killed.lastGood->version, "1.0.1");
        }
        // What the next start makes of it.
        const auto decided =
            manna::assets::LaunchRecovery::Decide(Cache(d.CacheFolder()), Pipeline::kPackage, 1000);
        EXPECT_EQ(decided.damage, "");
        const LaunchLog next = d.Log();
        EXPECT_FALSE(next.open);
        if (killed.open) {
            ++inside;
            EXPECT_FALSE(endedWell);
            EXPECT_EQ(killed.open->version, "1.0.1");
            ASSERT_TRUE(decided.died);
            EXPECT_EQ(next.badInARow, previous.badInARow + 1);
            EXPECT_EQ(next.lastCause, "the process ended during the launch");
        } else {
            endedWell ? ++after : ++before;
            EXPECT_FALSE(decided.died);
            EXPECT_EQ(next.badInARow, endedWell ? 0 : previous.badInARow);
        }
        EXPECT_TRUE(next.failed.empty());
    }
    // The moments reached each part of a launch.
    EXPECT_GT(inside, 0);
    EXPECT_GT(after, 0);
    EXPECT_GT(before, 0);
}

// Kills the launch that falls back, at random moments: whatever moment, the
// next start plays the last good version, and the failed one stays failed.
void KillFallbacks(unsigned seed, int trials) {
    Device d;
    EstablishGood(d, "1.0.0");
    d.Release("ThrowInStart", "1.0.1");
    auto run = d.Run({"--until-start", "--seconds", "20"});
    ASSERT_EQ(run.exitCode, 1) << run.output;
    // One bad launch, and the second one's process died: the start that
    // counts it falls back.
    LaunchLog log = d.Log();
    ASSERT_EQ(log.badInARow, 1);
    log.open = log.bad;
    log.Save(d.CacheFolder());
    const std::string launches = ReadBytes(d.CacheFolder() / LaunchLog::kFileName);
    const std::string active = ReadBytes(d.CacheFolder() / "active");
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> moment(0.02, 1.5);
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        Cache::WriteFileAtomically(d.CacheFolder() / LaunchLog::kFileName, launches);
        Cache::WriteFileAtomically(d.CacheFolder() / "active", active);
        d.Run({"--seconds", "30"}, moment(random));
        std::string damage;
        const LaunchLog killed = d.Log(&damage);
        ASSERT_EQ(damage, "");
        // The next start, as the shell makes it.
        const auto opened = manna::assets::CachedPackage::Open(
            d.CacheFolder(), Pipeline::kPackage,
            manna::assets::PublicKey::Parse(d.p.key.Public().Hex()), 2);
        ASSERT_TRUE(opened.manifest) << opened.warning;
        EXPECT_EQ(opened.manifest->Version(), "1.0.0");
        const LaunchLog next = d.Log();
        ASSERT_EQ(next.failed.size(), 1u);
        EXPECT_EQ(next.failed[0].version, "1.0.1");
        ASSERT_TRUE(next.lastGood);
        EXPECT_EQ(next.lastGood->version, "1.0.0");
    }
    // And a launch after all that plays it.
    run = d.Run({"--until-start", "--seconds", "20"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "[RecoveryModule Good] started")) << run.output;
}

}  // namespace

TEST(RecoveryKill, LaunchesKilledAtRandomMomentsA) {
    KillLaunches(26001, 15);
}
TEST(RecoveryKill, LaunchesKilledAtRandomMomentsB) {
    KillLaunches(26002, 15);
}
TEST(RecoveryKill, FallbacksKilledAtRandomMomentsA) {
    KillFallbacks(26003, 13);
}
TEST(RecoveryKill, FallbacksKilledAtRandomMomentsB) {
    KillFallbacks(26004, 13);
}

namespace {

// Each way an update can fail on a device holding a complete, verified
// version (1.0.1), with boot.playCachedWhenUpdateFails on or off. Refusals
// of the device's own checks (going back, expiry) keep the active version
// either way; the others play it only with the setting on.
void UpdateFailures(bool on) {
    const std::string dead = "http://127.0.0.1:9";
    struct Case {
        std::string name;
        std::function<void(Device&)> arrange;
        bool playsWhenOff;
        std::string line;      // a line of the run
        std::string failedIn;  // with the setting off and no play: the procedure
    } cases[] = {
        {"no server reachable",
         [&](Device& d) {
             d.p.settings["resource"]["hostServerURL"] = dead;
             d.p.settings["resource"]["fallbackHostServerURL"] = dead;
             d.p.settings["updateData"]["url"] = dead + "/update-data";
         },
         false, "Failed to request the version of package 'DefaultPackage'",
         "ProcedureUpdateVersion"},
        {"the version file names an older version",
         [](Device& d) { d.p.server.Serve(d.p.FilePath("DefaultPackage.version"), "1.0.0\n"); },
         true, "going back is refused; the active version '1.0.1' is kept", ""},
        {"the new manifest has expired",
         [](Device& d) {
             manna::assets::PackOptions options{d.p.Content(), Pipeline::kPackage, "1.0.2",
                                                d.p.ServerRoot()};
             options.expiresAt = static_cast<int64_t>(std::time(nullptr)) - 60;
             manna::assets::Pack(options, d.p.key);
             d.p.ServePackage();
         },
         true, "it expired at ", ""},
        {"the manifest is signed with another key",
         [](Device& d) {
             manna::assets::PackOptions options{d.p.Content(), Pipeline::kPackage, "1.0.2",
                                                d.p.ServerRoot()};
             manna::assets::Pack(options, manna::assets::PrivateKey::Generate());
             d.p.ServePackage();
         },
         false, "Failed to load manifest 'DefaultPackage_1.0.2.manifest'",
         "ProcedureUpdateManifest"},
        {"a bundle is missing on the server (a withdrawn release)",
         [](Device& d) {
             d.p.WriteContent("Config/game.json", R"({"title": "Manna 1.0.2"})");
             d.Release("Good", "1.0.2");
             d.p.server.Inject(d.p.FilePath(d.p.BundleFileOf("Config/game.json")), Fault::NotFound,
                               -1);
         },
         false, "", "ProcedureDownloadFile"},
    };
    {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (on ? ", setting on" : ", setting off"));
            Device d;
            d.p.settings["boot"] = {{"playCachedWhenUpdateFails", on}};
            d.sequence = 11;
            d.Release("Good", "1.0.0");
            d.Release("Good", "1.0.1");
            auto run = d.Run({"--until-start", "--seconds", "20"});
            ASSERT_EQ(run.exitCode, 0) << run.output;
            c.arrange(d);
            // Twice: a boot that played the verified version leaves it playable.
            for (int launch = 0; launch < 2; ++launch) {
                run = d.Run({"--until-start", "--seconds", "20"});
                const bool plays = on || c.playsWhenOff;
                EXPECT_EQ(run.exitCode, plays ? 0 : 1) << run.output;
                if (!c.line.empty()) {
                    EXPECT_TRUE(Has(run.output, c.line)) << run.output;
                }
                if (plays) {
                    EXPECT_TRUE(Has(run.output, "[RecoveryModule Good] started")) << run.output;
                    if (!c.playsWhenOff) {
                        EXPECT_TRUE(Has(run.output,
                                        "the verified version '1.0.1' this device "
                                        "holds is played"))
                            << run.output;
                    }
                } else {
                    EXPECT_TRUE(Has(LastLine(run.output), c.failedIn + ": the boot failed: "))
                        << run.output;
                }
            }
        }
    }
}

}  // namespace

TEST(Recovery, UpdateFailuresWithTheSettingOn) {
    UpdateFailures(true);
}
TEST(Recovery, UpdateFailuresWithTheSettingOff) {
    UpdateFailures(false);
}

// An expired active manifest is still what the player plays, offline too: a
// warning, one report, and the game goes on.
TEST(Recovery, ExpiredActiveManifestStillPlays) {
    Device d;
    d.p.settings["boot"] = {{"playCachedWhenUpdateFails", true}};
    d.Release("Good", "1.0.1");
    auto run = d.Run({"--until-start", "--seconds", "20"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Time passes: the cached manifest is now past its expiry (the same
    // version and sequence, signed again with an expiry in the past).
    manna::assets::PackOptions options{d.p.Content(), Pipeline::kPackage, "1.0.1",
                                       d.p.temp.path() / "expired"};
    options.sequence = d.sequence;
    options.expiresAt = static_cast<int64_t>(std::time(nullptr)) - 60;
    const auto expired = manna::assets::Pack(options, d.p.key);
    for (const auto& file : {expired.manifestFile, expired.signatureFile})
        fs::copy_file(expired.packageFolder / file, d.CacheFolder() / "manifests" / file,
                      fs::copy_options::overwrite_existing);
    d.p.settings["resource"]["hostServerURL"] = "http://127.0.0.1:9";
    d.p.settings["resource"]["fallbackHostServerURL"] = "http://127.0.0.1:9";
    for (int launch = 0; launch < 2; ++launch) {
        run = d.Run({"--until-start", "--seconds", "20"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Has(run.output, "the active manifest of version '1.0.1' is past its expiry"))
            << run.output;
        EXPECT_TRUE(Has(run.output, "[RecoveryModule Good] started")) << run.output;
    }
    const std::string reports = d.Reports();
    const size_t first = reports.find("\"type\":\"ExpiredManifest\"");
    ASSERT_NE(first, std::string::npos) << reports;
    EXPECT_EQ(reports.find("\"type\":\"ExpiredManifest\"", first + 1), std::string::npos)
        << reports;
}

// Clean-up keeps what a fallback goes back to: the bundles of the last
// version that ended a launch well stay in the cache beside the active
// one's; without that record they go.
TEST(Recovery, CleanUpKeepsTheLastGoodVersion) {
    for (const bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "last good recorded" : "no record");
        Pipeline p;
        p.PackVersion("1.0.0");
        const auto first = p.lastPack;
        p.ServePackage();
        p.Boot();
        ASSERT_TRUE(p.StepUntil([&] { return p.GameMgrRunning(); }));
        p.Shutdown();
        const fs::path folder = p.CacheFolder() / Pipeline::kPackage;
        if (recorded) {
            const std::string bytes = ReadBytes(first.packageFolder / first.manifestFile);
            const std::string signature = ReadBytes(first.packageFolder / first.signatureFile);
            const auto manifest = manna::assets::TrustedManifest::Require(
                {.bytes = bytes,
                 .signature = signature,
                 .package = Pipeline::kPackage,
                 .version = "1.0.0",
                 .rollback = manna::assets::RollbackPolicy::Unchecked},
                manna::assets::PublicKey::Parse(p.key.Public().Hex()));
            LaunchLog log;
            log.lastGood = manna::assets::LaunchVersionOf(*manifest, first.manifestFile, signature);
            log.Save(folder);
        }
        p.WriteContent("Config/game.json", R"({"title": "Manna 1.0.1"})");
        p.PackVersion("1.0.1");
        p.ServePackage();
        p.Boot();
        ASSERT_TRUE(p.StepUntil([&] { return p.GameMgrRunning(); }));
        ASSERT_EQ(p.resources->GetPackageVersion(), "1.0.1");
        const auto removed = p.resources->ClearUnusedCacheFiles();
        EXPECT_EQ(removed.bundlesRemoved, recorded ? 0 : 1);
        EXPECT_EQ(fs::exists(folder / "manifests" / first.manifestFile), recorded);
    }
}

// A native crash of game logic with the embedded JVM (which has its own
// SIGSEGV handler): the shell's report and last line are still written, the
// JVM's fatal-error file lands in the crash folder and not the current
// folder, and the next launch counts the crash and sends the report.
TEST(Recovery, NativeCrashUnderTheJvmIsReportedAndCounted) {
    Device d;
    d.p.settings["host"] = {{"kind", "java"}};
    EstablishGood(d, "1.0.0");
    d.Release("NullWriteInAwake", "1.0.1");
    const auto strays = [] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(fs::current_path()))
            n += entry.path().filename().string().rfind("hs_err_pid", 0) == 0;
        return n;
    };
    const int straysBefore = strays();
    const std::string config = d.p.temp.Write("settings.json", d.p.settings.dump(2));
    auto run = manna::testing::RunAndSignal(
        {MANNA_CLI, "run", "--config", config, "--until-start", "--seconds", "20"}, "", 0,
        {MANNA_JVM_TEST_ENV_TEXT});
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Has(run.output,
                    "the game logic crashed: SIGSEGV in module 'GameLogic.dll' of "
                    "version '1.0.1'"))
        << run.output;
    EXPECT_EQ(strays(), straysBefore);
    int jvmFiles = 0;
    for (const auto& entry : fs::directory_iterator(d.p.temp.path() / "reports"))
        jvmFiles += entry.path().filename().string().rfind("hs_err_pid", 0) == 0;
    EXPECT_EQ(jvmFiles, 1);
    EXPECT_TRUE(fs::exists(d.CacheFolder() / manna::assets::LaunchRecovery::kNativeReportFile));

    d.Release("Good", "1.0.0");  // the server goes back: only the count is looked at
    run = manna::testing::RunAndSignal(
        {MANNA_CLI, "run", "--config", config, "--until-start", "--seconds", "20"}, "", 0,
        {MANNA_JVM_TEST_ENV_TEXT});
    EXPECT_TRUE(Has(run.output, "The last launch of version '1.0.1' ended before it was healthy"))
        << run.output;
    EXPECT_TRUE(Has(d.Reports(), "\"type\":\"NativeCrash\"")) << d.Reports();
}

// A device that never had a good launch falls back to the package the
// application ships, and keeps playing it while the server offers only the
// failed release; without one, the start says there is nothing to go back to
// and the boot fails on the refusal.
TEST(Recovery, WithoutAGoodVersionTheBuiltinPackageIsPlayed) {
    for (const bool shipped : {true, false}) {
        SCOPED_TRACE(shipped ? "a built-in package" : "none");
        Device d;
        const fs::path builtin = d.p.temp.path() / "shipped";
        d.p.settings["resource"]["builtinPackageFolder"] =
            shipped ? builtin.string() : (d.p.temp.path() / "nothing").string();
        d.p.WriteContent("Code/GameLogic.dll", ReadBytes(ModulePath("Good")));
        manna::assets::PackOptions options{d.p.Content(), Pipeline::kPackage, "0.9.0", builtin};
        options.sequence = 1;
        manna::assets::Pack(options, d.p.key);
        d.sequence = 1;
        d.Release("ThrowInStart", "1.0.1");
        for (int launch = 0; launch < 2; ++launch) {
            const auto run = d.Run({"--until-start", "--seconds", "20"});
            ASSERT_EQ(run.exitCode, 1) << run.output;
        }
        for (int launch = 0; launch < 2; ++launch) {
            const auto run = d.Run({"--until-start", "--seconds", "20"});
            EXPECT_FALSE(Has(run.output, "[RecoveryModule ThrowInStart]")) << run.output;
            if (shipped) {
                EXPECT_EQ(run.exitCode, 0) << run.output;
                EXPECT_TRUE(Has(run.output, "[RecoveryModule Good] started")) << run.output;
                EXPECT_EQ(Has(run.output,
                              "version '0.9.0' (the built-in package) is played "
                              "instead"),
                          launch == 0)
                    << run.output;
            } else {
                EXPECT_EQ(run.exitCode, 1) << run.output;
                EXPECT_TRUE(Has(LastLine(run.output), "its content failed on this device"))
                    << run.output;
                if (launch == 0) {
                    EXPECT_TRUE(Has(run.output, "there is no version to fall back to"))
                        << run.output;
                }
            }
        }
    }
}

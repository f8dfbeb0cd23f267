// `manna run --background-at / --foreground-at` and the host's launch
// shortcut setting, run as a user would.

#include <gtest/gtest.h>

#include <string>

#include "support/OfflineSample.h"
#include "support/ProcessRun.h"
#include "support/TempDir.h"

namespace {

manna::testing::CommandResult RunManna(const std::string& args) {
    return manna::testing::RunCommandLine(std::string(MANNA_CLI) + " " + args);
}

std::string QuickSettings(const manna::testing::TempDir& dir, const std::string& host = "") {
    // A boot that goes well, so the run lasts until its limit.
    return dir.Write("settings.json", R"({"engine": {"frameRate": 240}, "resource": )" +
                                          manna::testing::OfflineSampleResources().dump() +
                                          R"(, "host": {)" + host + "}}");
}

// The seconds printed after `line`; -1 when the line is missing.
double MomentOf(const std::string& output, const std::string& line) {
    const auto at = output.find(line);
    return at == std::string::npos ? -1 : std::stod(output.substr(at + line.size()));
}

}  // namespace

// Bad moments are usage errors (exit 2): not numbers, negative, a foreground
// without a background or not after it.
TEST(RunLifecycle, BadMomentsAreUsageErrors) {
    for (const std::string args :
         {"--background-at x", "--background-at -1", "--background-at inf", "--foreground-at 1",
          "--background-at 2 --foreground-at 1", "--background-at 2 --foreground-at 2"}) {
        const auto result = RunManna("run --frames 1 " + args);
        EXPECT_EQ(result.exitCode, 2) << args << ": " << result.output;
    }
}

// The trip out and back must happen at the asked moments, in order, and a
// run that ends before a moment must say so and fail.
TEST(RunLifecycle, BackgroundAndForegroundAtTheirMoments) {
    manna::testing::TempDir dir;
    const auto settings = QuickSettings(dir);
    const auto result = RunManna("run --config " + settings +
                                 " --seconds 0.3 --background-at 0.1 --foreground-at 0.2");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // Frames run in real time: the moment is the end of the first frame at or after it.
    const double out = MomentOf(result.output, "[app] the application went to the background at ");
    const double back =
        MomentOf(result.output, "[app] the application came back to the foreground at ");
    EXPECT_GE(out, 0.1) << result.output;
    EXPECT_GE(back, 0.2) << result.output;
    EXPECT_LT(result.output.find("went to the background"), result.output.find("came back"));

    const auto early = RunManna("run --config " + settings + " --frames 2 --background-at 5");
    EXPECT_EQ(early.exitCode, 1) << early.output;
    EXPECT_NE(early.output.find("stopped before the simulated background"), std::string::npos)
        << early.output;
}

// A launch shortcut setting that is not TYPE:INDEX must stop the run with
// one line naming the key (exit 2), before the host starts.
TEST(RunLifecycle, MalformedLaunchShortcutIsASettingsError) {
    for (const std::string value : {"noindex", "type:", ":2", "type:-1", "type:x", "a b:1"}) {
        manna::testing::TempDir dir;
        const auto settings =
            QuickSettings(dir, R"("kind": "java", "launchShortcut": ")" + value + "\"");
        const auto result = RunManna("run --config " + settings + " --frames 1");
        EXPECT_EQ(result.exitCode, 2) << value << ": " << result.output;
        EXPECT_NE(result.output.find("key 'host.launchShortcut'"), std::string::npos)
            << result.output;
    }
}

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/Files.h"
#include "support/OfflineSample.h"
#include "support/ProcessRun.h"
#include "support/TempDir.h"

namespace {

manna::testing::CommandResult RunManna(const std::string& args) {
    return manna::testing::RunCommandLine(std::string(MANNA_CLI) + " " + args);
}

// Settings that boot the shell over the shipped built-in resources.
std::string Settings(const manna::testing::TempDir& dir) {
    return dir.Write("settings.json", R"({
      "engine": {"screenWidth": 1080, "screenHeight": 1920, "frameRate": 60,
                 "resourcesFolder": ")" + std::string(MANNA_SOURCE_DIR) +
                                          R"(/content/builtin",
                 "keyValueStore": "prefs.sqlite"},
      "crash": {"reportsFolder": "crash"},
      "updateData": {"enabled": false},
      "resource": )" + manna::testing::OfflineSampleResources().dump() +
                                          R"(
    })");
}

}  // namespace

// The picture of the background must be written at its moment, with the
// panel's component and the skeletons its placeholders show.
TEST(SnapshotRun, WritesThePictureOfTheBackground) {
    manna::testing::TempDir dir;
    const std::string svg = dir.File("at.svg");
    const auto result =
        RunManna("run --config " + Settings(dir) + " --seconds 0.4 --snapshot 0.1:" + svg);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("written to '" + svg + "'"), std::string::npos) << result.output;
    const std::string text = manna::testing::ReadFile(svg);
    EXPECT_NE(text.find("GameBg [component]"), std::string::npos);
    EXPECT_NE(text.find("shows: book1 | come t="), std::string::npos);
}

// A malformed option is a usage error; a moment after the run's end says so.
TEST(SnapshotRun, BadOptionAndLateMoment) {
    manna::testing::TempDir dir;
    const auto bad = RunManna("run --config " + Settings(dir) + " --frames 1 --snapshot soon.svg");
    EXPECT_EQ(bad.exitCode, 2) << bad.output;
    EXPECT_NE(bad.output.find("--snapshot: expected SECONDS:FILE.svg"), std::string::npos)
        << bad.output;
    const auto late = RunManna("run --config " + Settings(dir) +
                               " --frames 2 --snapshot 60:" + dir.File("x.svg"));
    EXPECT_EQ(late.exitCode, 1) << late.output;
    EXPECT_NE(late.output.find("stopped before the snapshot's moment"), std::string::npos)
        << late.output;
}

// The timeline option must write its chart when its time has been run, and
// refuse a malformed or empty span as bad usage.
TEST(SnapshotRun, TimelineIsWrittenAndBadSpansAreUsageErrors) {
    manna::testing::TempDir dir;
    const std::string svg = dir.File("opening.svg");
    const auto result =
        RunManna("run --config " + Settings(dir) + " --seconds 0.5 --timeline 0.3:" + svg);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Timeline of the first 0.300 s written to '" + svg + "'"),
              std::string::npos)
        << result.output;
    const std::string text = manna::testing::ReadFile(svg);
    EXPECT_NE(text.find("<g class=\"lane\" data-name=\"book1\">"), std::string::npos);
    for (const char* bad : {"0:x.svg", "x.svg", "-1:x.svg"}) {
        const auto run = RunManna("run --config " + Settings(dir) + " --timeline " + bad);
        EXPECT_EQ(run.exitCode, 2) << bad << "\n" << run.output;
        EXPECT_NE(run.output.find("--timeline: "), std::string::npos) << run.output;
    }
}

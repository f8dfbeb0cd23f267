#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "support/OfflineSample.h"
#include "support/ProcessRun.h"
#include "support/TempDir.h"

namespace {

manna::testing::CommandResult RunManna(const std::string& args) {
    return manna::testing::RunCommandLine(std::string(MANNA_CLI) + " " + args);
}

int CountLines(const std::string& text) {
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

}  // namespace

// A settings file that is missing, malformed or has a wrong-typed key must
// stop `manna run` with one clear line and exit code 2, never a crash.
TEST(RunCommand, BadSettingsExitWithTwo) {
    manna::testing::TempDir dir;
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {dir.File("missing.json"), "file not found"},
        {dir.Write("malformed.json", "{\"engine\": {"), "malformed JSON"},
        {dir.Write("typed.json", R"({"engine": {"frameRate": "fast"}})"), "key 'engine.frameRate'"},
        {dir.Write("list.json", "[]"), "the top level must be an object"},
    };
    for (const auto& c : cases) {
        const auto result = RunManna("run --config " + c.path + " --frames 1");
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_NE(result.output.find(c.expected), std::string::npos) << result.output;
        EXPECT_EQ(CountLines(result.output), 1) << result.output;
    }
}

// Bad limits are usage errors (exit 2), not crashes or endless runs.
TEST(RunCommand, BadLimitsAreUsageErrors) {
    for (const std::string args : {"--frames 0", "--frames x", "--seconds -1",
                                   "--frames 1 --seconds 1", "--frames", "--bogus 1"}) {
        const auto result = RunManna("run " + args);
        EXPECT_EQ(result.exitCode, 2) << args << ": " << result.output;
    }
}

// A good settings file boots the chain Launch -> Splash -> InitPackage and the
// run ends by itself at its frame limit.
TEST(RunCommand, WalksTheLaunchChain) {
    manna::testing::TempDir dir;
    const auto path = dir.Write("settings.json", R"({
        "engine": {"frameRate": 240, "keyValueStore": "prefs.sqlite"},
        "crash": {"reportsFolder": "reports"},
        "resource": )" + manna::testing::OfflineSampleResources().dump() +
                                                     R"(
    })");
    const auto result = RunManna("run --config " + path + " --frames 3");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const auto launch = result.output.find("[boot] GameMain.Procedure.ProcedureLaunch");
    const auto splash = result.output.find("[boot] GameMain.Procedure.ProcedureSplash");
    const auto init = result.output.find("[boot] GameMain.Procedure.ProcedureInitPackage");
    ASSERT_NE(launch, std::string::npos) << result.output;
    ASSERT_NE(splash, std::string::npos) << result.output;
    ASSERT_NE(init, std::string::npos) << result.output;
    EXPECT_LT(launch, splash);
    EXPECT_LT(splash, init);
    EXPECT_NE(result.output.find("stopped after 3 frames"), std::string::npos) << result.output;
}

// The process start must not load the JVM's library (a run without the Java
// host never needs it), the package server's HTTP library (a run that serves
// nothing never needs it), nor libcurl with its chain of some thirty libraries
// (opened after the first frame) or SQLite (opened by the key-value store's
// first use): linked, they cost every start milliseconds.
TEST(RunCommand, StartLoadsNoLibraryItDoesNotUse) {
    manna::testing::TempDir dir;
    const auto path =
        dir.Write("settings.json",
                  R"({"resource": )" + manna::testing::OfflineSampleResources().dump() + "}");
    const auto result = manna::testing::RunCommandLine("LD_DEBUG=files " + std::string(MANNA_CLI) +
                                                       " run --config " + path + " --frames 2");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[boot] GameMain.Procedure.ProcedureLaunch"), std::string::npos);
    EXPECT_NE(result.output.find("libmanna.so"), std::string::npos) << "LD_DEBUG shows no loads";
    EXPECT_EQ(result.output.find("libjvm"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("httplib"), std::string::npos) << result.output;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("file=libcurl") == std::string::npos &&
            line.find("file=libsqlite3") == std::string::npos)
            continue;
        EXPECT_EQ(line.find("needed by"), std::string::npos) << line;
    }
}

// libcurl is opened at run time: without it, the boot's first request fails
// with an error naming the library, and the run ends with that failure
// instead of aborting when the runtime is taken down.
TEST(RunCommand, MissingLibcurlIsNamedAndTheRunEndsCleanly) {
    manna::testing::TempDir dir;
    auto resources = manna::testing::OfflineSampleResources();
    resources["playMode"] = 2;
    resources["hostServerURL"] = "http://127.0.0.1:9";
    resources["cacheFolder"] = dir.File("cache");
    const auto path = dir.Write(
        "settings.json", R"({"engine": {"frameRate": 240}, "resource": )" + resources.dump() + "}");
    const auto result = manna::testing::RunCommandLine("MANNA_CURL_LIBRARY=libcurl-missing.so.4 " +
                                                       std::string(MANNA_CLI) + " run --config " +
                                                       path + " --frames 240");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("the boot failed: Failed to start the HTTP client: Failed to "
                                 "load libcurl-missing.so.4"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("terminate called"), std::string::npos) << result.output;
}

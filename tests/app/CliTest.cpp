// What the manna tool says about itself: its version and each command's help.

#include <gtest/gtest.h>

#include "platform/core/Version.h"
#include "support/ProcessRun.h"

namespace manna::app {
namespace {

testing::CommandResult Manna(const std::string& args) {
    return testing::RunCommandLine(std::string(MANNA_CLI) + " " + args);
}

// Guards against help that differs by how it is asked for, or that runs the
// command instead (verify would fail without its arguments).
TEST(CliTest, HelpAndVersion) {
    const auto version = Manna("--version");
    EXPECT_EQ(version.exitCode, 0);
    // The commit names the build: a bug report says which one it came from.
    EXPECT_EQ(version.output.rfind(std::string("manna ") + kVersion + " (commit ", 0), 0u)
        << version.output;
    EXPECT_EQ(Manna("-V").output, version.output);

    const auto help = Manna("help verify");
    EXPECT_EQ(help.exitCode, 0) << help.output;
    EXPECT_EQ(
        help.output.rfind("usage: manna verify DIR --public-key KEY [--margin D] [--json]\n", 0),
        0u)
        << help.output;
    EXPECT_NE(help.output.find("--public-key KEY  the key"), std::string::npos) << help.output;
    const auto flag = Manna("verify --help");
    EXPECT_EQ(flag.exitCode, 0);
    EXPECT_EQ(flag.output, help.output);

    const auto unknown = Manna("help frobnicate");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.output.find("unknown command 'frobnicate'"), std::string::npos);
}

}  // namespace
}  // namespace manna::app

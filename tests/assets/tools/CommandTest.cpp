// The keygen, pack and serve commands as a user runs them.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

#include "assets/fixtures/LoadAdmitted.h"
#include "platform/assets/format/Manifest.h"
#include "platform/assets/tools/PackageServer.h"
#include "platform/assets/trust/Signature.h"
#include "platform/assets/trust/TrustedManifest.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/ProcessRun.h"
#include "support/TempDir.h"

namespace manna::assets {
namespace {

using manna::testing::LoadAdmitted;

namespace fs = std::filesystem;

struct Run {
    int status;
    std::string out;
};

Run Manna(const std::string& args) {
    auto result = manna::testing::RunCommandLine(std::string(MANNA_CLI) + " " + args);
    return {result.exitCode, result.output};
}

using manna::testing::ReadFile;

// Guards against the commands disagreeing with each other: the key keygen
// prints verifies what pack signs with the key file it wrote; a private key is
// never world-readable, and never silently replaced.
TEST(CommandTest, KeygenThenPack) {
    testing::TempDir dir;
    auto run = Manna("keygen --out " + dir.File("keys"));
    ASSERT_EQ(run.status, 0) << run.out;
    std::smatch match;
    ASSERT_TRUE(
        std::regex_search(run.out, match, std::regex("resource\\.publicKey\\): ([0-9a-f]{64})\n")))
        << run.out;
    const auto publicKey = PublicKey::Parse(match[1].str());
    EXPECT_EQ(fs::status(dir.File("keys/package-signing.key")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(PublicKey::FromFile(dir.File("keys/package-signing.pub")).Hex(), publicKey.Hex());
    EXPECT_EQ(Manna("keygen --out " + dir.File("keys")).status, 1);

    dir.Write("content/package.json", R"({"bundles": [{"name": "all", "include": ["**"]}]})");
    dir.Write("content/a.txt", "a");
    run = Manna("pack " + dir.File("content") + " --package Default --version 1.0.3 --out " +
                dir.File("out") + " --key " + dir.File("keys/package-signing.key"));
    ASSERT_EQ(run.status, 0) << run.out;
    const auto folder = dir.path() / "out" / "Default";
    EXPECT_NO_THROW(LoadAdmitted(ReadFile(folder / "Default_1.0.3.manifest"),
                                 ReadFile(folder / "Default_1.0.3.manifest.sig"), publicKey,
                                 "Default", "1.0.3"));

    run = Manna("pack " + dir.File("content") + " --package Default --out x --key y");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("--version is required"), std::string::npos) << run.out;
    run = Manna("pack " + dir.File("content") + " --package ../x --version 1 --out x --key " +
                dir.File("keys/package-signing.key"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("package name '../x' contains a path separator"), std::string::npos)
        << run.out;
}

// Guards against a pack that lets the sequence go down or stand still by
// default, ignores the given sequence or expiry, or takes a malformed one.
TEST(CommandTest, PackSetsOrDerivesTheSequenceAndTheExpiry) {
    testing::TempDir dir;
    ASSERT_EQ(Manna("keygen --out " + dir.File("keys")).status, 0);
    dir.Write("content/package.json", R"({"bundles": [{"name": "all", "include": ["**"]}]})");
    dir.Write("content/a.txt", "a");
    const auto pack = [&](const std::string& version, const std::string& extra) {
        return Manna("pack " + dir.File("content") + " --package Default --version " + version +
                     " --out " + dir.File("out") + " --key " +
                     dir.File("keys/package-signing.key") + extra);
    };
    const auto manifest = [&](const std::string& version) {
        return Manifest::Parse(
            ReadFile(dir.path() / "out" / "Default" / ("Default_" + version + ".manifest")));
    };
    struct Case {
        std::string version, options;
        int64_t sequence;     // expected
        std::string expires;  // expected, or empty: about a year from now
    } cases[] = {
        {"1.0.0", "", 1, ""},
        {"1.0.1", "", 2, ""},
        {"1.0.2", " --sequence 10 --expiry 2030-06-01", 10, "2030-06-01T00:00:00Z"},
        {"1.0.3", " --expiry 2031-01-02T03:04:05Z", 11, "2031-01-02T03:04:05Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version + c.options);
        const auto run = pack(c.version, c.options);
        ASSERT_EQ(run.status, 0) << run.out;
        const auto m = manifest(c.version);
        EXPECT_EQ(m.Sequence(), c.sequence);
        if (c.expires.empty())
            EXPECT_NEAR(static_cast<double>(m.ExpiresAt() - std::time(nullptr)), 365.0 * 86400,
                        120);
        else
            EXPECT_NE(run.out.find("expires " + c.expires), std::string::npos) << run.out;
    }
    for (const auto& [options, error] :
         {std::pair{" --sequence 0", "--sequence must be a whole number"},
          {" --sequence x", "--sequence must be a whole number"},
          {" --expiry tomorrow", "--expiry must be a time"},
          {" --expiry 2030-02-30", "--expiry must be a time"}}) {
        const auto run = pack("9.0.0", options);
        EXPECT_EQ(run.status, 2) << options;
        EXPECT_NE(run.out.find(error), std::string::npos) << run.out;
    }
}

// Guards against a serve command that does not say where it serves, or that
// serves something else than the folder it names.
TEST(CommandTest, ServePrintsWhereItServes) {
    testing::TempDir dir;
    dir.Write("root/P/P.version", "7\n");
    dir.Write("update.json", "{}");
    testing::ChildOptions options;
    options.pipeStdout = true;
    testing::ChildProcess child({MANNA_CLI, "serve", dir.File("root"), "--port", "0",
                                 "--update-data", dir.File("update.json"), "--quiet"},
                                options);
    ASSERT_TRUE(child.started());
    const std::string line = child.ReadLine();
    child.Signal(SIGTERM);
    child.Wait();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        line, match,
        std::regex("Serving packages from (.*) at http://127\\.0\\.0\\.1:([0-9]+) \\(update "
                   "data: http://127\\.0\\.0\\.1:([0-9]+)/update-data\\)")))
        << line;
    EXPECT_EQ(match[1].str(), dir.File("root"));
    EXPECT_EQ(match[2].str(), match[3].str());
    EXPECT_EQ(child.exitCode(), 0);
}

}  // namespace
}  // namespace manna::assets

namespace manna::assets {
namespace {

// Guards against two servers answering on one port (SO_REUSEPORT): `manna
// serve` on a port a running server holds stops with a line saying so.
TEST(CommandTest, ServeRefusesAPortAnotherServerHolds) {
    testing::TempDir dir;
    dir.Write("root/Default/Default.version", "1.0.3\n");
    PackageServerOptions options;
    options.root = dir.path() / "root";
    PackageServer holder(options);
    holder.Start();
    const std::string port = std::to_string(holder.Port());
    // Bounded, so a second server that does bind fails the test instead of hanging it.
    const auto run =
        manna::testing::RunCommandLine("timeout 5 " + std::string(MANNA_CLI) + " serve " +
                                       dir.File("root") + " --port " + port + " --quiet");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("cannot listen on 127.0.0.1:" + port +
                              ": the port is in use by another server"),
              std::string::npos)
        << run.output;
}

}  // namespace
}  // namespace manna::assets

// The installed SDK as a game team uses it: install, build the sample module
// out of tree with its own short CMakeLists, pack it with the installed tool,
// serve it and boot the installed shell against it to the game's start.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/assets/tools/PackageServer.h"
#include "support/ProcessRun.h"
#include "support/TempDir.h"

namespace manna {
namespace {

namespace fs = std::filesystem;

testing::CommandResult Shell(const std::string& commandLine) {
    return testing::RunCommandLine(commandLine);
}

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Guards against an SDK that cannot be used outside this tree: headers or the
// library missing from the prefix, a package config that does not give
// Manna::manna, a module file not named as the package expects, an installed
// tool that cannot find libmanna, or a shell that cannot find its built-in
// resources and host jar without settings pointing into the build tree.
TEST(SdkInstall, SampleModuleBuildsOutOfTreeAndBootsToTheGamesStart) {
    testing::TempDir dir;
    const fs::path prefix = dir.path() / "prefix", src = dir.path() / "src";
    auto run = Shell(std::string(CMAKE_COMMAND) + " --install " + Quoted(MANNA_BINARY_DIR) +
                     " --prefix " + Quoted(prefix));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string manna = Quoted(prefix / "bin" / "manna");

    fs::create_directories(src);
    fs::copy(fs::path(MANNA_SOURCE_DIR) / "content" / "module", src / "module");
    fs::copy(fs::path(MANNA_SOURCE_DIR) / "content" / "package", src / "package",
             fs::copy_options::recursive);
    run = Shell(manna + " keygen --out " + Quoted(dir.path() / "keys"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    run = Shell(std::string(CMAKE_COMMAND) + " -S " + Quoted(src / "module") + " -B " +
                Quoted(src / "build") +
                " -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_PREFIX_PATH=" + Quoted(prefix) +
                " -DSIGNING_KEY=" + Quoted(dir.path() / "keys/package-signing.key"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    run = Shell(std::string(CMAKE_COMMAND) + " --build " + Quoted(src / "build"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_TRUE(fs::exists(src / "build" / "GameLogic.dll"));
    const fs::path packages = src / "build" / "packages";
    ASSERT_TRUE(fs::exists(packages / "DefaultPackage" / "DefaultPackage.version"));
    run = Shell(manna + " verify " + Quoted(packages) + " --public-key " +
                Quoted(dir.path() / "keys/package-signing.pub"));
    EXPECT_EQ(run.exitCode, 0) << run.output;

    assets::PackageServerOptions options;
    options.root = packages;
    options.updateDataFile = fs::path(MANNA_SOURCE_DIR) / "content" / "update-data.json";
    assets::PackageServer server(options);
    server.Start();
    // No resources folder and no host class path: the installed ones serve.
    std::ofstream(dir.path() / "settings.json") << R"({
      "resource": {"playMode": 2, "hostServerURL": ")" +
                                                       server.BaseUrl() + R"(",
                   "cacheFolder": "cache", "publicKeyFile": "keys/package-signing.pub"},
      "updateData": {"enabled": true, "url": ")" + server.UpdateDataUrl() +
                                                       R"("},
      "code": {"logicAssemblies": ["GameLogic.dll"], "mainLogicAssembly": "GameLogic.dll"},
      "host": {"kind": "java"}
    })";
    run = Shell(manna + " run --until-start --config " + Quoted(dir.path() / "settings.json"));
    server.Stop();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[boot] GameMain.Procedure.ProcedureStartGame\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("[GameMgr] The game has started"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Java host started: class path '" +
                              (prefix / "share/manna/manna-host.jar").string() + "'"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("[Error]"), std::string::npos) << run.output;
    // Not a terminal: the download shows as plain lines, no live bar (four bundles:
    // code, config, data, the quiz UI).
    EXPECT_NE(run.output.find("正在更新，已更新 4/4"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\033'), std::string::npos) << run.output;
}

}  // namespace
}  // namespace manna

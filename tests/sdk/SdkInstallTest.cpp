// The installed SDK as a game team uses it: install into a prefix, move the
// prefix, and on a machine whose JDK lives elsewhere build the sample module
// out of tree with its own short CMakeLists, pack it with the installed tool,
// serve it and boot the installed shell against it to the game's start, from
// a folder that is not the source tree. The installed tool's own defaults
// (the sample, the quiz's level table) work from there too.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/assets/tools/PackageServer.h"
#include "support/ProcessRun.h"
#include "support/TempDir.h"

namespace manna {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every "[Warning]" line of the output.
std::string Warnings(const std::string& output) {
    std::string found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.find("[Warning]") != std::string::npos)
            found += line + "\n";
    return found;
}

class InstalledSdk : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path first = dir.path() / "first-prefix";
        auto run = testing::RunCommandLine(std::string(CMAKE_COMMAND) + " --install " +
                                           Quoted(MANNA_BINARY_DIR) + " --prefix " + Quoted(first));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // Installed, then moved: nothing may point back at where it was put first.
        fs::rename(first, prefix);
        // The team's JDK: the same files at another path (links, so the copy
        // is cheap); the build machine's path must not be needed.
        run = testing::RunCommandLine("cp -rs " + Quoted(MANNA_JAVA_HOME) + " " + Quoted(jdk));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        fs::create_directories(work);
    }

    // A command run in the work folder, with the team's JDK and its own state folder.
    testing::CommandResult InWork(const std::string& commandLine) {
        return testing::RunCommandLine("cd " + Quoted(work) + " && env JAVA_HOME=" + Quoted(jdk) +
                                       " XDG_STATE_HOME=" + Quoted(dir.path() / "state") + " " +
                                       commandLine);
    }

    testing::TempDir dir;
    const fs::path prefix = dir.path() / "moved-prefix";
    const fs::path jdk = dir.path() / "team-jdk";
    const fs::path work = dir.path() / "work";
    const std::string manna = Quoted(prefix / "bin" / "manna");
};

// Guards against an SDK that cannot be used outside this tree: headers or the
// library missing from the prefix, a package config that does not give
// Manna::manna or that carries the build machine's JDK, a module file not
// named as the package expects, an installed tool that cannot find libmanna,
// or a shell that cannot find its built-in resources and host jar without
// settings pointing into the build tree, or that warns about a module of its
// own linked in.
TEST_F(InstalledSdk, ModuleBuildsOutOfTreePacksAndBootsFromAMovedPrefix) {
    const fs::path src = dir.path() / "src";
    fs::create_directories(src);
    fs::copy(fs::path(MANNA_SOURCE_DIR) / "content" / "module", src / "module");
    fs::copy(fs::path(MANNA_SOURCE_DIR) / "content" / "package", src / "package",
             fs::copy_options::recursive);
    // The version the team asks for, and the parts it uses.
    {
        std::string lists = ReadAll(src / "module" / "CMakeLists.txt");
        const std::string plain = "find_package(Manna CONFIG REQUIRED)";
        ASSERT_NE(lists.find(plain), std::string::npos) << lists;
        lists.replace(lists.find(plain), plain.size(),
                      "find_package(Manna 0.1 CONFIG REQUIRED COMPONENTS runtime tool)");
        std::ofstream(src / "module" / "CMakeLists.txt") << lists;
    }
    auto run = InWork(manna + " keygen --out " + Quoted(dir.path() / "keys"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    run = InWork(std::string(CMAKE_COMMAND) + " -S " + Quoted(src / "module") + " -B " +
                 Quoted(src / "build") +
                 " -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_PREFIX_PATH=" + Quoted(prefix) +
                 " -DSIGNING_KEY=" + Quoted(dir.path() / "keys/package-signing.key"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Warnings(run.output), "") << run.output;
    // JNI is found on this machine, through JAVA_HOME.
    EXPECT_NE(ReadAll(src / "build" / "CMakeCache.txt")
                  .find("JAVA_INCLUDE_PATH:PATH=" + (jdk / "include").string()),
              std::string::npos);
    for (const auto& entry : fs::directory_iterator(prefix / "lib" / "cmake" / "Manna")) {
        const std::string text = ReadAll(entry.path());
        EXPECT_EQ(text.find(MANNA_JAVA_HOME), std::string::npos) << entry.path();
        EXPECT_EQ(text.find("first-prefix"), std::string::npos) << entry.path();
    }
    run = InWork(std::string(CMAKE_COMMAND) + " --build " + Quoted(src / "build"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_TRUE(fs::exists(src / "build" / "GameLogic.dll"));
    const fs::path packages = src / "build" / "packages";
    ASSERT_TRUE(fs::exists(packages / "DefaultPackage" / "DefaultPackage.version"));
    run = InWork(manna + " verify " + Quoted(packages) + " --public-key " +
                 Quoted(dir.path() / "keys/package-signing.pub"));
    EXPECT_EQ(run.exitCode, 0) << run.output;

    assets::PackageServerOptions options;
    options.root = packages;
    options.updateDataFile = fs::path(MANNA_SOURCE_DIR) / "content" / "update-data.json";
    assets::PackageServer server(options);
    server.Start();
    // No resources folder and no host class path: the installed ones serve.
    std::ofstream(work / "settings.json") << R"({
      "resource": {"playMode": 2, "hostServerURL": ")" +
                                                 server.BaseUrl() + R"(",
                   "cacheFolder": "cache", "publicKeyFile": "../keys/package-signing.pub"},
      "updateData": {"enabled": true, "url": ")" +
                                                 server.UpdateDataUrl() +
                                                 R"("},
      "code": {"logicAssemblies": ["GameLogic.dll"], "mainLogicAssembly": "GameLogic.dll"},
      "host": {"kind": "java"}
    })";
    run = InWork(manna + " run --until-start --config settings.json");
    server.Stop();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[boot] GameMain.Procedure.ProcedureStartGame\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("[GameMgr] The game has started (module loaded)"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Java host started: class path '" +
                              (prefix / "share/manna/manna-host.jar").string() + "'"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("[Error]"), std::string::npos) << run.output;
    // The boot's own warning text of the update-data request is the one warning.
    EXPECT_EQ(Warnings(run.output), "[Warning] On RequestVersion\n") << run.output;
    EXPECT_NE(run.output.find(": the game started\n"), std::string::npos) << run.output;
    // Not a terminal: the download shows as plain lines, no live bar (four bundles:
    // code, config, data, the quiz UI).
    EXPECT_NE(run.output.find("正在更新，已更新 4/4"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\033'), std::string::npos) << run.output;
}

// The installed tool's defaults need no source tree: the sample it runs and
// the quiz's level table come from the prefix, its state goes to the user's
// state folder (the prefix may be read-only), and the installed runtime links
// no game logic (editor simulation opens the staged module instead).
TEST_F(InstalledSdk, DefaultsWorkFromAnyFolder) {
    fs::permissions(prefix, fs::perms::owner_write, fs::perm_options::remove);
    for (const char* mode : {"offline", "editor"}) {
        SCOPED_TRACE(mode);
        const auto run = InWork(manna + " run --play-mode " + mode + " --until-start --quiet");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("in GameMain.Procedure.ProcedureStartGame: the game started"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("is registered by module"), std::string::npos) << run.output;
        // (Editor simulation has its own quick-action errors: that plugin runs on Android only.)
        if (std::string(mode) == "offline") {
            EXPECT_EQ(run.output.find("[Error]"), std::string::npos) << run.output;
        }
    }
    const auto quiz = InWork(manna + " quiz --answers AQ");
    EXPECT_EQ(quiz.exitCode, 0) << quiz.output;
    EXPECT_NE(quiz.output.find("Question 1 of 3"), std::string::npos) << quiz.output;
    EXPECT_TRUE(fs::exists(dir.path() / "state" / "manna" / "sample" / "quiz-progress.sqlite"));
    fs::permissions(prefix, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
}  // namespace manna

// What each command of the manna tool writes where, and the code it exits
// with, run as a script in CI runs it: the log and results on stdout, the
// diagnostics and `manna run`'s last lines on stderr; 0 good, 1 failed (a
// failed boot, a failed write, problems found), 2 bad usage or bad settings.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Version.h"
#include "support/OfflineSample.h"
#include "support/TempDir.h"

namespace manna::app {
namespace {

namespace fs = std::filesystem;

struct Streams {
    int exitCode = -1;
    std::string out, err;
};

// Runs the real manna with its streams apart and standard input empty.
Streams Manna(const std::string& args, const fs::path& errFile) {
    const std::string line =
        std::string(MANNA_CLI) + " " + args + " </dev/null 2>'" + errFile.string() + "'";
    Streams result;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.out.append(buffer, n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    result.err = text.str();
    return result;
}

std::string LastLine(std::string text) {
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

struct Case {
    std::string name;
    std::string args;  // "{t}" stands for the temporary folder
    int exitCode;
    std::vector<std::string> out;  // each must be on stdout
    std::vector<std::string> err;  // each must be on stderr
    bool outEmpty = false;         // nothing at all on stdout
    std::string lastErrLine;       // what stderr's last line starts with ("" for any)
};

class CliStreams : public ::testing::Test {
protected:
    void SetUp() override {
        // Two packed versions of the sample content, signed with a key of the test's own.
        ASSERT_EQ(Manna("keygen --out {t}/keys", "").exitCode, 0);
        for (const char* version : {"1.0.0", "1.0.1"})
            ASSERT_EQ(Manna(std::string("pack ") + MANNA_BINARY_DIR +
                                "/content/package --package Game --version " + version +
                                " --out {t}/packages --key {t}/keys/package-signing.key",
                            "")
                          .exitCode,
                      0);
        nlohmann::json settings = {
            {"engine", {{"frameRate", 240}}},
            {"resource", testing::OfflineSampleResources()},
            {"code",
             {{"logicAssemblies", {"GameLogic.dll"}}, {"mainLogicAssembly", "GameLogic.dll"}}}};
        dir.Write("good.json", settings.dump());
        settings["log"] = {{"minimumLevel", "error"}};
        dir.Write("errors-only.json", settings.dump());
        settings.erase("log");
        settings["resource"]["publicKey"] = "0badc0de";
        dir.Write("bad-key.json", settings.dump());
        dir.Write("typo.json", R"({"resource": {"playmode": 1}})");
        dir.Write("not-a-folder", "");
        dir.Write("levels.json", "[1, 2");
    }

    Streams Manna(std::string args, const std::string&) {
        for (size_t at; (at = args.find("{t}")) != std::string::npos;)
            args.replace(at, 3, dir.path().string());
        return app::Manna(args, dir.path() / "stderr.txt");
    }

    void RunCases(const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + ": manna " + c.args);
            const Streams r = Manna(c.args, "");
            EXPECT_EQ(r.exitCode, c.exitCode) << "stdout:\n" << r.out << "stderr:\n" << r.err;
            for (const auto& text : c.out)
                EXPECT_NE(r.out.find(text), std::string::npos) << text << "\nstdout:\n" << r.out;
            for (const auto& text : c.err)
                EXPECT_NE(r.err.find(text), std::string::npos) << text << "\nstderr:\n" << r.err;
            if (c.outEmpty) {
                EXPECT_EQ(r.out, "");
            }
            if (!c.lastErrLine.empty()) {
                EXPECT_EQ(LastLine(r.err).rfind(c.lastErrLine, 0), 0u) << r.err;
            }
            // Diagnostics never reach stdout, whatever the command.
            EXPECT_EQ(r.out.find("[Warning]"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("[Error]"), std::string::npos) << r.out;
        }
    }

    testing::TempDir dir;
};

const std::string kStopped = "manna run: stopped after ";

// Guards against diagnostics on stdout (a CI step that parses it), a last
// line that a log pipe swallows, views that ignore their level, and failures
// that exit 0.
TEST_F(CliStreams, RunSendsTheLogToStdoutAndDiagnosticsToStderr) {
    RunCases({
        {"good run",
         "run --config {t}/good.json --frames=3",
         0,
         {"[boot] GameMain.Procedure.ProcedureLaunch\n"},
         {"manna run: longest frame ", "(budget 4.2 ms at 240 frames a second)"},
         false,
         kStopped + "3 frames"},
        {"the game started",
         "run --config {t}/good.json --until-start --seconds 60",
         0,
         {"[boot] GameMain.Procedure.ProcedureStartGame\n"},
         {"in GameMain.Procedure.ProcedureStartGame: the game started\n"},
         false,
         kStopped},
        {"quiet", "run --config {t}/good.json --frames 3 --quiet", 0, {}, {}, true, kStopped},
        {"the settings' level",
         "run --config {t}/errors-only.json --frames 3",
         0,
         {},
         {},
         true,
         kStopped},
        {"verbose over the settings' level",
         "run --config {t}/errors-only.json --frames 3 --verbose",
         0,
         {"[boot] GameMain.Procedure.ProcedureLaunch\n"},
         {},
         false,
         kStopped},
        {"bad usage",
         "run --frames 0",
         2,
         {},
         {"--frames needs a positive whole number"},
         true,
         "manna run: "},
        {"bad usage, two views",
         "run --quiet --verbose",
         2,
         {},
         {"--quiet or --verbose"},
         true,
         ""},
        {"bad settings: a typo and no public key",
         "run --config {t}/typo.json --frames 3",
         2,
         {},
         {"manna run: [Warning] settings '" + dir.File("typo.json") +
              "': unknown key 'resource.playmode' (did you mean 'resource.playMode'?)\n",
          "no public key"},
         true,
         "manna run: Settings '" + dir.File("typo.json") + "': no public key"},
        {"bad settings: missing file",
         "run --config {t}/none.json",
         2,
         {},
         {"file not found"},
         true,
         ""},
        {"failed boot",
         "run --config {t}/bad-key.json --seconds 30",
         1,
         {"[boot] GameMain.Procedure.ProcedureInitPackage\n"},
         {"[Error] "},
         false,
         kStopped},
        {"failed write: snapshot",
         "run --config {t}/good.json --seconds 1 --snapshot 0.1:{t}/not-a-folder/x.svg",
         1,
         {},
         {"[Warning] Failed to write snapshot", "manna run: failed to write snapshot"},
         false,
         kStopped},
        {"failed write: timeline",
         "run --config {t}/good.json --seconds 1 --timeline 0.5:{t}/not-a-folder/x.svg",
         1,
         {},
         {"[Warning] Failed to write timeline", "manna run: failed to write timeline"},
         false,
         kStopped},
    });
    // A failed write is not taken for a failed boot.
    const Streams r =
        Manna("run --config {t}/good.json --seconds 1 --snapshot 0.1:{t}/not-a-folder/x.svg", "");
    EXPECT_EQ(r.err.find("the boot failed"), std::string::npos) << r.err;
}

TEST_F(CliStreams, EveryOtherCommandKeepsItsResultOnStdout) {
    RunCases({
        {"version",
         "--version",
         0,
         {std::string("manna ") + kVersion + " (commit "},
         {},
         false,
         ""},
        {"version, short",
         "-V",
         0,
         {std::string("manna ") + kVersion + " (commit "},
         {},
         false,
         ""},
        {"unknown command", "frobnicate", 2, {}, {"unknown command 'frobnicate'"}, true, ""},
        {"help", "help run", 0, {"--quiet", "--verbose", "stderr"}, {}, false, ""},

        {"quiz",
         "quiz --answers AQ --progress {t}/quiz.sqlite",
         0,
         {"Question 1 of 3"},
         {},
         false,
         ""},
        {"quiz, bad usage", "quiz --answers Z", 2, {}, {"--answers takes"}, true, ""},
        {"quiz, bad usage: reward", "quiz --reward maybe", 2, {}, {"--reward takes"}, true, ""},
        {"quiz, bad level table",
         "quiz --config {t}/levels.json",
         2,
         {},
         {"Failed to load the quiz levels"},
         true,
         ""},
        {"quiz, failed write",
         "quiz --answers AQ --progress {t}/not-a-folder/quiz.sqlite",
         1,
         {},
         {"cannot keep the progress"},
         true,
         ""},

        {"keygen", "keygen --out {t}/more-keys", 0, {"Public key for the settings"}, {}, false, ""},
        {"keygen, bad usage", "keygen", 2, {}, {"usage: manna keygen"}, true, ""},
        {"keygen, failed write",
         "keygen --out {t}/not-a-folder/keys",
         1,
         {},
         {"cannot create"},
         true,
         ""},
        {"pack, bad usage", "pack {t} --package Game", 2, {}, {"usage: manna pack"}, true, ""},
        {"pack, failed write",
         std::string("pack ") + MANNA_BINARY_DIR +
             "/content/package --package Game --version 2.0.0 --out {t}/not-a-folder "
             "--key {t}/keys/package-signing.key",
         1,
         {},
         {"Failed to pack"},
         true,
         ""},
        {"serve, bad usage", "serve {t}/packages --port x", 2, {}, {"--port must be"}, true, ""},

        {"verify",
         "verify {t}/packages --public-key {t}/keys/package-signing.pub",
         0,
         {},
         {},
         false,
         ""},
        {"verify, bad usage",
         "verify {t}/packages",
         2,
         {},
         {"--public-key KEY is required"},
         true,
         ""},
        {"verify, bad input",
         "verify {t}/keys --public-key {t}/keys/package-signing.pub",
         2,
         {},
         {"manna verify: "},
         true,
         ""},
        {"inspect", "inspect {t}/packages", 0, {"Package Game"}, {}, false, ""},
        {"inspect, bad input", "inspect {t}/keys", 2, {}, {"manna inspect: "}, true, ""},
        {"diff",
         "diff {t}/packages 1.0.0 1.0.1",
         0,
         {"Package Game: 1.0.0 -> 1.0.1"},
         {},
         false,
         ""},
        {"diff, bad usage", "diff {t}/packages 1.0.0", 2, {}, {"usage: manna diff"}, true, ""},
    });
}

// verify's problems are diagnostics and its summary the answer: a CI step
// sees the problems in its error log and can still read the summary.
TEST_F(CliStreams, VerifyProblemsGoToStderr) {
    const fs::path folder = dir.path() / "packages" / "Game";
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".bundle") {
            std::ofstream(entry.path(), std::ios::binary | std::ios::app) << "x";
            break;
        }
    const Streams r = Manna("verify {t}/packages --public-key {t}/keys/package-signing.pub", "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Bundle '"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Bundle '"), std::string::npos) << r.out;
    EXPECT_NE(r.out, "");
}

}  // namespace
}  // namespace manna::app

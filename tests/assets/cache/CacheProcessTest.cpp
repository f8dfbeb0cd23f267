// The cache against other processes and process limits, with real child
// processes: the one-process lock, and the file-size limit.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "assets/fixtures/DownloadFixture.h"
#include "platform/assets/cache/Cache.h"
#include "support/FaultServer.h"
#include "support/TempDir.h"

using namespace manna;
namespace mt = manna::testing;
namespace fs = std::filesystem;

namespace {

struct Child {
    pid_t pid = -1;
    int stdoutFd = -1;
};

// Starts the download child with args; its stdout comes back through a pipe,
// its stderr goes to errFile; fileSizeLimit, when given, is its RLIMIT_FSIZE.
Child Spawn(const std::vector<std::string>& args, const std::string& errFile,
            std::optional<rlim_t> fileSizeLimit = std::nullopt) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ASSETS_DOWNLOAD_CHILD));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        close(out[0]);
        if (fileSizeLimit) {
            rlimit limit{*fileSizeLimit, *fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    return {pid, out[0]};
}

std::string ReadLine(int fd) {
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

std::string ReadText(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int WaitExit(pid_t pid, bool* signalled = nullptr) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (signalled)
        *signalled = WIFSIGNALED(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Guards against two processes on one cache (renaming each other's partials,
// deleting each other's temporary files): while one process holds the cache,
// another is refused with a line naming the holder and touches nothing; once
// the holder is gone, the next process opens it and clears its leftovers.
TEST(CacheProcess, OneProcessPerCache) {
    mt::TempDir dir;
    const fs::path folder = dir.path() / "cache";
    Child holder = Spawn({"hold", folder.string()}, dir.File("holder.err"));
    ASSERT_GT(holder.pid, 0);
    const std::string line = ReadLine(holder.stdoutFd);
    ASSERT_EQ(line, "holding " + std::to_string(holder.pid)) << ReadText(dir.File("holder.err"));
    const fs::path leftover =
        folder / "manifests" / (".P_1.manifest." + std::to_string(holder.pid) + ".0.tmp");
    std::ofstream(leftover) << "being written";

    const std::string refusal = "Failed to open cache '" + folder.string() +
                                "': another process (pid " + std::to_string(holder.pid) +
                                ") is using it";
    try {
        assets::Cache second(folder);
        ADD_FAILURE() << "a second process opened a held cache";
    } catch (const assets::CacheError& e) {
        EXPECT_EQ(e.what(), refusal);
    }
    std::ofstream(dir.File("list.txt")) << "";
    Child other =
        Spawn({folder.string(), "http://127.0.0.1:1", dir.File("list.txt")}, dir.File("other.err"));
    EXPECT_EQ(WaitExit(other.pid), 1);
    EXPECT_EQ(ReadText(dir.File("other.err")), refusal + "\n");
    EXPECT_TRUE(fs::exists(leftover)) << "a process that does not hold the cache removed a file";

    kill(holder.pid, SIGKILL);
    WaitExit(holder.pid);
    close(holder.stdoutFd);
    assets::Cache after(folder);
    EXPECT_FALSE(fs::exists(leftover));
}

// Guards against the process dying of SIGXFSZ under a file-size limit: the
// download fails with a line saying why, and the cache stays usable.
TEST(CacheProcess, FileSizeLimitIsAWriteError) {
    mt::TempDir dir;
    mt::FaultServer server;
    const std::string bytes = mt::RandomBytes(2 << 20, 7);
    const auto file = mt::FileOf(bytes);
    server.Serve("/pkg/" + file.name, bytes);
    std::ofstream(dir.File("list.txt")) << file.name << " " << file.size << " " << file.sha256;
    const std::vector<std::string> args = {(dir.path() / "cache").string(), server.url() + "/pkg",
                                           dir.File("list.txt")};

    Child limited = Spawn(args, dir.File("limited.err"), rlim_t{256 * 1024});
    bool signalled = false;
    EXPECT_EQ(WaitExit(limited.pid, &signalled), 1);
    EXPECT_FALSE(signalled) << "killed by a signal";
    const std::string error = ReadText(dir.File("limited.err"));
    EXPECT_NE(error.find("Failed to download '" + file.name + "'"), std::string::npos) << error;
    EXPECT_NE(error.find("cannot write the partial file: File too large (the process may write "
                         "files of at most 262144 bytes)"),
              std::string::npos)
        << error;
    EXPECT_EQ(server.RequestCount("/pkg/" + file.name), 1) << "a retry cannot help";
    close(limited.stdoutFd);

    Child unlimited = Spawn(args, dir.File("unlimited.err"));
    EXPECT_EQ(WaitExit(unlimited.pid), 0) << ReadText(dir.File("unlimited.err"));
    close(unlimited.stdoutFd);
    EXPECT_TRUE(assets::Cache(dir.path() / "cache").VerifyBundle(file.sha256, file.size));
}

// The cache against other processes and process limits, with real child
// processes: the one-process lock, and the file-size limit.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "assets/fixtures/DownloadFixture.h"
#include "platform/assets/cache/Cache.h"
#include "support/ChildProcess.h"
#include "support/FaultServer.h"
#include "support/Files.h"
#include "support/TempDir.h"

using namespace manna;
namespace mt = manna::testing;
namespace fs = std::filesystem;

namespace {

using manna::testing::ReadFile;

// Starts the download child with args; its stdout comes back through a pipe,
// its stderr goes to errFile; fileSizeLimit, when given, is its RLIMIT_FSIZE.
std::unique_ptr<mt::ChildProcess> Spawn(const std::vector<std::string>& args,
                                        const std::string& errFile,
                                        std::optional<uint64_t> fileSizeLimit = std::nullopt) {
    std::vector<std::string> argv = {ASSETS_DOWNLOAD_CHILD};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<mt::ChildProcess>(
        argv, mt::ChildProcess::Options{true, errFile, fileSizeLimit});
}

}  // namespace

// Guards against two processes on one cache (renaming each other's partials,
// deleting each other's temporary files): while one process holds the cache,
// another is refused with a line naming the holder and touches nothing; once
// the holder is gone, the next process opens it and clears its leftovers.
TEST(CacheProcess, OneProcessPerCache) {
    mt::TempDir dir;
    const fs::path folder = dir.path() / "cache";
    auto holder = Spawn({"hold", folder.string()}, dir.File("holder.err"));
    ASSERT_TRUE(holder->started());
    const std::string line = holder->ReadLine();
    ASSERT_EQ(line, "holding " + std::to_string(holder->pid())) << ReadFile(dir.File("holder.err"));
    const fs::path leftover =
        folder / "manifests" / (".P_1.manifest." + std::to_string(holder->pid()) + ".0.tmp");
    std::ofstream(leftover) << "being written";

    const std::string refusal = "Failed to open cache '" + folder.string() +
                                "': another process (pid " + std::to_string(holder->pid()) +
                                ") is using it";
    try {
        assets::Cache second(folder);
        ADD_FAILURE() << "a second process opened a held cache";
    } catch (const assets::CacheError& e) {
        EXPECT_EQ(e.what(), refusal);
    }
    std::ofstream(dir.File("list.txt")) << "";
    auto other =
        Spawn({folder.string(), "http://127.0.0.1:1", dir.File("list.txt")}, dir.File("other.err"));
    EXPECT_EQ(other->Wait(), 1);
    EXPECT_EQ(ReadFile(dir.File("other.err")), refusal + "\n");
    EXPECT_TRUE(fs::exists(leftover)) << "a process that does not hold the cache removed a file";

    holder->Signal(SIGKILL);
    holder->Wait();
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

    auto limited = Spawn(args, dir.File("limited.err"), uint64_t{256 * 1024});
    EXPECT_EQ(limited->Wait(), 1);
    EXPECT_FALSE(limited->signalled()) << "killed by a signal";
    const std::string error = ReadFile(dir.File("limited.err"));
    EXPECT_NE(error.find("Failed to download '" + file.name + "'"), std::string::npos) << error;
    EXPECT_NE(error.find("cannot write the partial file: File too large (the process may write "
                         "files of at most 262144 bytes)"),
              std::string::npos)
        << error;
    EXPECT_EQ(server.RequestCount("/pkg/" + file.name), 1) << "a retry cannot help";

    auto unlimited = Spawn(args, dir.File("unlimited.err"));
    EXPECT_EQ(unlimited->Wait(), 0) << ReadFile(dir.File("unlimited.err"));
    EXPECT_TRUE(assets::Cache(dir.path() / "cache").VerifyBundle(file.sha256, file.size));
}

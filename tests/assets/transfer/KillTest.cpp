#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

#include "assets/fixtures/DownloadFixture.h"
#include "support/ChildProcess.h"
#include "support/FaultServer.h"
#include "support/TempDir.h"

extern char** environ;

using namespace manna;
namespace mt = manna::testing;
namespace fs = std::filesystem;

namespace {

size_t BundleCount(const fs::path& cacheFolder) {
    std::error_code ec;
    size_t count = 0;
    for (fs::directory_iterator it(cacheFolder / "bundles", ec), end; !ec && it != end;
         it.increment(ec))
        ++count;
    return count;
}

// Files in bundles/ that do not hash to their own name.
int CorruptBundles(const fs::path& cacheFolder) {
    int corrupt = 0;
    for (const auto& entry : fs::directory_iterator(cacheFolder / "bundles")) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.')
            continue;
        if (assets::Cache::Sha256OfFile(entry.path()) + ".bundle" != name)
            ++corrupt;
    }
    return corrupt;
}

}  // namespace

// Guards the crash promise: a downloading process killed at any moment leaves
// a cache whose every file verifies, and the next run completes the set from
// there; no run ever finds (and so serves) a corrupt file.
TEST(DownloadKill, KilledAtRandomPointsAndRestartedUntilComplete) {
    mt::TempDir dir;
    mt::FaultServer server;
    std::mt19937 rng(20261223);
    std::vector<assets::DownloadFile> files;
    int64_t total = 0;
    for (uint32_t i = 0; i < 200; ++i) {
        const size_t size = 64 * 1024 + rng() % (512 * 1024);
        const std::string bytes = mt::RandomBytes(size, 1000 + i);
        files.push_back(mt::FileOf(bytes));
        server.Serve("/pkg/" + files.back().name, bytes);
        total += static_cast<int64_t>(size);
    }
    ASSERT_GE(total, 64ll * 1000 * 1000);
    std::ofstream list(dir.File("list.txt"));
    for (const auto& f : files)
        list << f.name << " " << f.size << " " << f.sha256 << "\n";
    list.close();
    const fs::path cacheFolder = dir.path() / "cache";
    const std::vector<std::string> args = {ASSETS_DOWNLOAD_CHILD, cacheFolder.string(),
                                           server.url() + "/pkg", dir.File("list.txt")};

    int killed = 0;
    bool complete = false;
    for (int run = 0; run < 60 && !complete; ++run) {
        mt::ChildProcess child(args);
        ASSERT_TRUE(child.started());
        bool reaped = false;
        if (run < 20) {
            // Kill while bytes are arriving: once this run has added a bundle
            // (the whole set takes a fraction of a second), at a random moment.
            const size_t before = BundleCount(cacheFolder);
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!reaped && BundleCount(cacheFolder) == before &&
                   std::chrono::steady_clock::now() < giveUp) {
                reaped = child.TryReap();
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            if (!reaped) {
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
                child.Signal(SIGKILL);
            }
        }
        if (!reaped) {
            child.Wait();
            ASSERT_TRUE(child.reaped());
        }
        if (child.signalled())
            ++killed;
        if (child.exited()) {
            ASSERT_NE(child.exitCode(), 3) << "a run found a corrupt cached file";
            ASSERT_NE(child.exitCode(), 2);
            complete = child.exitCode() == 0;
        }
        ASSERT_EQ(CorruptBundles(cacheFolder), 0) << "after run " << run;
    }
    ASSERT_TRUE(complete);
    EXPECT_GT(killed, 0) << "no run was killed mid-download";
    assets::Cache cache(cacheFolder);
    for (const auto& f : files)
        EXPECT_TRUE(cache.VerifyBundle(f.sha256, f.size)) << f.name;
}

// Guards the atomic switch of the active record: killed while it stores
// manifests and switches versions, the process leaves a record that reads and
// names a stored manifest of that very version.
TEST(DownloadKill, ActiveRecordSurvivesAKillMidSwitch) {
    mt::TempDir dir;
    std::mt19937 rng(42);
    const std::string folder = (dir.path() / "cache").string();
    for (int run = 0; run < 15; ++run) {
        mt::ChildProcess child({ASSETS_DOWNLOAD_CHILD, "switch", folder});
        ASSERT_TRUE(child.started());
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 60));
        child.Signal(SIGKILL);
        child.Wait();
        ASSERT_TRUE(child.reaped());
        assets::Cache cache(folder);
        std::optional<assets::ActiveRecord> record;
        ASSERT_NO_THROW(record = cache.LoadActive()) << "run " << run;
        if (!record)
            continue;  // killed before the first switch
        EXPECT_EQ(record->manifestFile, "P_" + record->version + ".manifest");
        EXPECT_EQ(cache.ReadManifest(record->manifestFile), "manifest " + record->version)
            << "run " << run;
    }
}

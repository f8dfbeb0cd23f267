#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "assets/fixtures/DownloadFixture.h"
#include "platform/assets/format/BundlePatch.h"
#include "platform/assets/format/BundleReader.h"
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

// A module-like entry: words and numbers, compressible but not trivially.
std::string ModuleText(uint32_t seed, size_t size) {
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < size)
        out += "fn" + std::to_string(rng() % 4093) + " ";
    out.resize(size);
    return out;
}

// Guards the crash promise for patches: a process killed while patches
// arrive, or while it applies them, leaves a cache whose every file verifies,
// loses no patch (the next run applies what the killed one downloaded), and
// ends with every new bundle.
TEST(DownloadKill, KilledDuringPatchDownloadsAndAppliesEndsWithEveryBundle) {
    mt::TempDir dir;
    mt::FaultServer server;
    std::mt19937 rng(20270104);
    const fs::path cacheFolder = dir.path() / "cache";
    std::ofstream list(dir.File("list.txt"));
    std::vector<assets::DownloadFile> targets;
    std::vector<std::string> patchNames;
    std::set<std::string> known;  // file names the cache may hold
    {
        assets::Cache cache(cacheFolder);
        for (uint32_t i = 0; i < 24; ++i) {
            std::string module = ModuleText(i, 600 * 1024);
            const std::string oldBundle =
                assets::BundleReader::Write({{"GameLogic.dll", module}}, {3});
            cache.StoreBundle(assets::Cache::Sha256Hex(oldBundle), oldBundle);
            // A change of a third of the module: patches of some size, so
            // that kills land in their downloads too.
            module.replace(module.size() / 3, module.size() / 3,
                           ModuleText(1000 + i, module.size() / 3));
            const std::string newBundle =
                assets::BundleReader::Write({{"GameLogic.dll", module}}, {3});
            const std::string patch = assets::MakeBundlePatch(oldBundle, newBundle, {3}, 3);
            const auto target = mt::FileOf(newBundle);
            const auto patchFile = mt::FileOf(patch);
            server.Serve("/pkg/" + target.name, newBundle);
            server.Serve("/pkg/" + patchFile.name, patch);
            targets.push_back(target);
            patchNames.push_back(patchFile.name);
            for (const auto& name :
                 {target.name, patchFile.sha256 + ".bundle", mt::FileOf(oldBundle).name})
                known.insert(name);
            list << "bundle " << target.name << " " << target.size << " " << target.sha256 << "\n"
                 << "patch " << target.name << " " << target.size << " " << target.sha256 << " "
                 << patchFile.name << " " << patchFile.size << " " << patchFile.sha256 << " "
                 << assets::Cache::Sha256Hex(oldBundle) << "\n";
        }
    }
    list.close();
    const std::vector<std::string> args = {ASSETS_DOWNLOAD_CHILD, "patch", cacheFolder.string(),
                                           server.url() + "/pkg", dir.File("list.txt")};
    const auto held = [&](const fs::path& folder) {
        std::error_code ec;
        size_t n = 0;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            ++n;
        return n;
    };
    const auto madeCount = [&] {
        size_t n = 0;
        for (const auto& target : targets)
            n += fs::exists(cacheFolder / "bundles" / (target.sha256 + ".bundle")) ? 1 : 0;
        return n;
    };
    // A few patches arrive slowly at first, so that a kill finds downloads in
    // progress; the rest of the runs are killed while bundles are being made.
    for (int i = 0; i < 3; ++i)
        server.Inject("/pkg/" + patchNames[i], mt::Fault::Trickle, 1);
    int killedDownloading = 0;
    int killedApplying = 0;
    bool complete = false;
    for (int run = 0; run < 60 && !complete; ++run) {
        mt::ChildProcess child(args);
        ASSERT_TRUE(child.started());
        bool reaped = false;
        if (run < 8) {
            const bool duringDownload = run < 2;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!reaped && std::chrono::steady_clock::now() < giveUp) {
                const size_t made = madeCount();
                if (duringDownload ? held(cacheFolder / "partial") > 0
                                   : made > 0 && made < targets.size())
                    break;
                reaped = child.TryReap();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (!reaped) {
                child.Signal(SIGKILL);
                ++(duringDownload ? killedDownloading : killedApplying);
            }
        }
        if (!reaped) {
            child.Wait();
            ASSERT_TRUE(child.reaped());
        }
        if (child.exited()) {
            ASSERT_NE(child.exitCode(), 4) << "a patch was lost to a kill";
            ASSERT_EQ(child.exitCode(), 0);
            complete = true;
        }
        ASSERT_EQ(CorruptBundles(cacheFolder), 0) << "after run " << run;
    }
    ASSERT_TRUE(complete);
    EXPECT_GT(killedDownloading, 0) << "no run was killed while patches arrived";
    EXPECT_GT(killedApplying, 0) << "no run was killed while it made bundles";
    assets::Cache cache(cacheFolder);
    size_t made = 0;
    for (const auto& target : targets)
        made += cache.VerifyBundle(target.sha256, target.size) ? 1 : 0;
    EXPECT_EQ(made, targets.size());
    // Nothing else entered the cache: the old and new bundles, and a patch
    // whose run was killed after it made its bundle (the cache clean-up
    // removes it with the other files no version uses).
    for (const auto& entry : fs::directory_iterator(cacheFolder / "bundles")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(known.count(name)) << name;
    }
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

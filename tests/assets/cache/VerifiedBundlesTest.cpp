#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <fstream>

#include "platform/assets/cache/BundleCheck.h"
#include "platform/assets/cache/Cache.h"
#include "platform/assets/cache/VerifiedBundles.h"
#include "platform/assets/module/ResourceBundleStore.h"
#include "support/Files.h"
#include "support/TempDir.h"

using namespace manna;
namespace mt = manna::testing;
using assets::BundleInfo;
using assets::Cache;
using assets::ResourceBundleStore;
using assets::VerifiedBundles;
namespace fs = std::filesystem;

namespace {

// A cache holding one bundle, and the stores of successive launches over it,
// each with its own copy of the record as a new process would read it.
struct Launches {
    mt::TempDir dir;
    Cache cache{dir.path() / "cache"};
    std::string bytes = std::string(4096, 'b') + "end";
    BundleInfo info{"b", "", static_cast<int64_t>(bytes.size()), Cache::Sha256Hex(bytes)};
    fs::path record = cache.folder() / VerifiedBundles::kFileName;

    Launches() {
        info.file = info.sha256 + ".bundle";
        cache.StoreBundle(info.sha256, bytes);
    }

    std::shared_ptr<ResourceBundleStore> Launch() {
        Cache c = cache;
        return std::make_shared<ResourceBundleStore>(
            [c](const BundleInfo& b) {
                return c.HasBundle(b.sha256, b.size) ? c.BundlePath(b.sha256) : fs::path{};
            },
            [c](const BundleInfo& b) { c.RemoveBundle(b.sha256); },
            std::make_shared<VerifiedBundles>(record));
    }

    // Checks the bundle in a new launch: whether it passed, and whether it was hashed.
    std::pair<bool, bool> CheckInNewLaunch() {
        auto store = Launch();
        const uint64_t before = ResourceBundleStore::FilesHashed();
        const bool passed = store->Check(info);
        store->SaveVerified();
        return {passed, ResourceBundleStore::FilesHashed() != before};
    }

    void Rewrite(const std::string& text) {
        // In place: the same inode, as a process writing into the file would.
        std::ofstream(cache.BundlePath(info.sha256),
                      std::ios::in | std::ios::out | std::ios::binary)
            << text;
    }
};

}  // namespace

// A bundle verified once is not hashed at the next launches while its file is
// unchanged: what makes a warm boot with a large cache cost no hashing.
TEST(VerifiedBundles, AnUnchangedBundleIsHashedOnlyOnce) {
    Launches l;
    EXPECT_EQ(l.CheckInNewLaunch(), std::make_pair(true, true));
    EXPECT_EQ(l.CheckInNewLaunch(), std::make_pair(true, false));
    EXPECT_EQ(l.CheckInNewLaunch(), std::make_pair(true, false));
    // A reader opened in a later launch trusts the record too.
    auto store = l.Launch();
    const uint64_t before = ResourceBundleStore::FilesHashed();
    EXPECT_TRUE(store->Check(l.info));
    EXPECT_EQ(ResourceBundleStore::FilesHashed(), before);
}

// Guards the identity check: a bundle changed in place after it was verified,
// with its size kept, is hashed again and refused, never trusted from the
// record; one replaced by another file with the same bytes is hashed again.
TEST(VerifiedBundles, AChangedBundleIsHashedAgain) {
    Launches l;
    ASSERT_TRUE(l.CheckInNewLaunch().first);
    l.Rewrite("X");  // same size, one byte changed
    EXPECT_EQ(l.CheckInNewLaunch(), std::make_pair(false, true));
    EXPECT_FALSE(fs::exists(l.cache.BundlePath(l.info.sha256))) << "a bad bundle leaves the cache";

    l.cache.StoreBundle(l.info.sha256, l.bytes);  // a new file, the right bytes
    EXPECT_EQ(l.CheckInNewLaunch(), std::make_pair(true, true));
    EXPECT_EQ(l.CheckInNewLaunch(), std::make_pair(true, false));
    // Written back with the same bytes: the change time moved, so it is hashed.
    l.Rewrite("b");
    EXPECT_EQ(l.CheckInNewLaunch(), std::make_pair(true, true));
}

// A record that is damaged, planted or too large is never trusted and never
// blocks: every bundle is hashed again and the record is written anew.
TEST(VerifiedBundles, ADamagedRecordIsTreatedAsEmpty) {
    struct Case {
        const char* name;
        std::function<void(Launches&)> damage;
    };
    const std::vector<Case> cases = {
        {"empty", [](Launches& l) { std::ofstream(l.record, std::ios::trunc); }},
        {"garbage", [](Launches& l) { std::ofstream(l.record) << "\x01\x02 not a record"; }},
        {"cut short",
         [](Launches& l) {
             const std::string text = manna::testing::ReadFile(l.record);
             std::ofstream(l.record, std::ios::trunc) << text.substr(0, text.size() - 3);
         }},
        {"overflowing number",
         [](Launches& l) {
             std::ofstream(l.record, std::ios::trunc)
                 << "manna-verified 1\n"
                 << l.info.sha256 << " 1 2 99999999999999999999999 4 5\n";
         }},
        {"a folder",
         [](Launches& l) {
             fs::remove(l.record);
             fs::create_directory(l.record);
         }},
        {"a symbolic link",
         [](Launches& l) {
             fs::rename(l.record, l.dir.path() / "elsewhere");
             fs::create_symlink(l.dir.path() / "elsewhere", l.record);
         }},
        {"a FIFO",
         [](Launches& l) {
             fs::remove(l.record);
             ASSERT_EQ(::mkfifo(l.record.c_str(), 0600), 0);
         }},
        {"too large",
         [](Launches& l) { fs::resize_file(l.record, VerifiedBundles::kMaxBytes + 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Launches l;
        ASSERT_TRUE(l.CheckInNewLaunch().first);
        c.damage(l);
        EXPECT_EQ(l.CheckInNewLaunch(), std::make_pair(true, true));
    }
}

// A warm check, every bundle known by its identity, stays on the identity
// jobs: opening files on every core at once only contends in the kernel. The
// first bundle that has to be hashed brings in every worker.
TEST(VerifiedBundles, ACheckWidensToEveryWorkerOnlyOnceItHashes) {
    Launches l;
    std::vector<BundleInfo> bundles;
    std::vector<assets::AssetInfo> assets;
    for (int b = 0; b < 12; ++b) {
        const std::string bytes = "bundle " + std::to_string(b);
        BundleInfo info{"b" + std::to_string(b), "", static_cast<int64_t>(bytes.size()),
                        Cache::Sha256Hex(bytes)};
        info.file = info.sha256 + ".bundle";
        l.cache.StoreBundle(info.sha256, bytes);
        bundles.push_back(info);
        assets.push_back({"a" + std::to_string(b), b, assets::AssetKind::Text, {}});
    }
    const auto manifest = std::make_shared<const assets::Manifest>(
        assets::Manifest::Build("Game", "1.0.0", bundles, assets));
    constexpr unsigned kWorkers = 6;
    // The jobs one launch's check submits (with the record's save at the end),
    // run one after another here.
    const auto jobsOfALaunch = [&] {
        auto store = l.Launch();
        std::deque<std::function<void()>> jobs;  // kept in place while one runs
        auto check = assets::BundleCheck::Start(
            manifest, l.cache, store, kWorkers,
            [&](std::function<void()> job) { jobs.push_back(std::move(job)); });
        for (size_t i = 0; i < jobs.size(); ++i)
            jobs[i]();
        EXPECT_TRUE(check->Done());
        store->SaveVerified();
        return jobs.size();
    };
    EXPECT_EQ(jobsOfALaunch(), kWorkers + 1) << "the first launch hashes every bundle";
    EXPECT_EQ(jobsOfALaunch(), assets::BundleCheck::kIdentityJobs + 1) << "the next hashes none";
}

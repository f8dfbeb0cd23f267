#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "assets/fixtures/DownloadFixture.h"
#include "platform/assets/cache/Cache.h"
#include "support/Files.h"
#include "support/TempDir.h"

using namespace manna;
namespace mt = manna::testing;
using assets::Cache;
using assets::CacheError;
namespace fs = std::filesystem;

namespace {

using manna::testing::ReadFile;

}  // namespace

// Guards the hash helpers the cache checks with: a wrong digest would let a
// corrupt bundle in or keep a good one out.
TEST(Cache, Sha256MatchesKnownDigests) {
    EXPECT_EQ(Cache::Sha256Hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Cache::Sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    mt::TempDir dir;
    const std::string path = dir.Write("f", "abcdef");
    EXPECT_EQ(Cache::Sha256OfFile(path, 3), Cache::Sha256Hex("abc"));
}

// Guards against names that would leave the cache folder being turned into paths.
TEST(Cache, RejectsNamesThatLeaveTheFolder) {
    for (const char* name : {"", ".", "..", "../x", "a/b", "a\\b", "/etc/passwd"})
        EXPECT_FALSE(Cache::IsValidFileName(name)) << name;
    EXPECT_TRUE(Cache::IsValidFileName("Default_1.0.3.manifest"));
    const std::string good(64, 'a');
    EXPECT_TRUE(Cache::IsValidHash(good));
    for (const std::string& bad :
         {std::string(63, 'a'), std::string(64, 'A'), "../" + std::string(61, 'a')})
        EXPECT_FALSE(Cache::IsValidHash(bad)) << bad;

    mt::TempDir dir;
    Cache cache(dir.path());
    EXPECT_THROW(cache.BundlePath("../../etc"), CacheError);
    EXPECT_THROW(cache.StoreManifest("../evil.manifest", "x"), CacheError);
    EXPECT_FALSE(fs::exists(dir.path() / "evil.manifest"));
}

// Guards against unverified bytes entering bundles/ through StoreBundle.
TEST(Cache, StoreBundleChecksTheHash) {
    mt::TempDir dir;
    Cache cache(dir.path());
    const std::string bytes = mt::RandomBytes(1000, 1);
    const auto file = mt::FileOf(bytes);
    try {
        cache.StoreBundle(file.sha256, bytes + "x");
        FAIL() << "a mismatching bundle was stored";
    } catch (const CacheError& e) {
        EXPECT_NE(std::string(e.what()).find("hash does not match"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(cache.HasBundle(file.sha256, file.size));
    cache.StoreBundle(file.sha256, bytes);
    EXPECT_TRUE(cache.HasBundle(file.sha256, file.size));
    EXPECT_FALSE(cache.HasBundle(file.sha256, file.size + 1));
    EXPECT_TRUE(cache.VerifyBundle(file.sha256, file.size));
}

// Guards the atomic switch of the active record: a malformed record must be
// reported and left as it is, and a save must replace it whole.
TEST(Cache, ActiveRecordRoundTripsAndMalformedOneIsReported) {
    mt::TempDir dir;
    Cache cache(dir.path());
    EXPECT_FALSE(cache.LoadActive().has_value());
    cache.SaveActive({"1.0.3", "Default_1.0.3.manifest"});
    auto record = cache.LoadActive();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, "1.0.3");
    EXPECT_EQ(record->manifestFile, "Default_1.0.3.manifest");

    for (const std::string& bad :
         {std::string("{not json"), std::string("{\"version\": 3, \"manifest\": \"a\"}"),
          std::string("{\"version\": \"1\", \"manifest\": \"../a\"}")}) {
        dir.Write("active", bad);
        try {
            cache.LoadActive();
            FAIL() << "accepted " << bad;
        } catch (const CacheError& e) {
            EXPECT_NE(std::string(e.what()).find("Failed to read the active record"),
                      std::string::npos);
        }
        EXPECT_EQ(ReadFile(dir.path() / "active"), bad);
    }
    EXPECT_THROW(cache.SaveActive({"2", "a/b"}), CacheError);
}

// Guards against a killed switch leaving temporary files behind for ever,
// while a write of this very process is never swept away.
TEST(Cache, OpeningRemovesOnlyForeignLeftovers) {
    mt::TempDir dir;
    { Cache first(dir.path()); }
    const auto foreign = dir.path() / "manifests" / ".Default_1.manifest.999999999.0.tmp";
    const auto ours = dir.path() / "manifests" / (".x." + std::to_string(getpid()) + ".5.tmp");
    std::ofstream(foreign) << "half";
    std::ofstream(ours) << "in progress";
    Cache again(dir.path());
    EXPECT_FALSE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(ours));
}

// Guards the clean-up: only bundles, partials and manifests nobody keeps go,
// and the active manifest survives even when the caller forgot it.
TEST(Cache, CleanUpRemovesWhatNoKeptManifestUses) {
    mt::TempDir dir;
    Cache cache(dir.path());
    const std::string keptBytes = mt::RandomBytes(100, 2), oldBytes = mt::RandomBytes(300, 3);
    const auto kept = mt::FileOf(keptBytes), old = mt::FileOf(oldBytes);
    cache.StoreBundle(kept.sha256, keptBytes);
    cache.StoreBundle(old.sha256, oldBytes);
    std::ofstream(cache.PartialPath(std::string(64, 'b'))) << "partial";
    cache.StoreManifest("P_1.manifest", "{}");
    cache.StoreManifest("P_1.manifest.sig", "s");
    cache.StoreManifest("P_2.manifest", "{}");
    cache.StoreManifest("P_0.manifest", "{}");
    cache.SaveActive({"2", "P_2.manifest"});

    const auto result = cache.CleanUp({kept.sha256}, {"P_1.manifest"});
    EXPECT_EQ(result.bundlesRemoved, 1);
    EXPECT_EQ(result.partialsRemoved, 1);
    EXPECT_EQ(result.manifestsRemoved, 1);
    EXPECT_GE(result.bytesFreed, 300);
    EXPECT_TRUE(cache.HasBundle(kept.sha256, kept.size));
    EXPECT_FALSE(cache.HasBundle(old.sha256, old.size));
    EXPECT_TRUE(cache.ReadManifest("P_1.manifest.sig"));
    EXPECT_TRUE(cache.ReadManifest("P_2.manifest"));
    EXPECT_FALSE(cache.ReadManifest("P_0.manifest"));
}

// Guards the last step of a download: a partial moved into place must still
// be the very file its bytes were written and hashed through. One replaced
// after it was verified (a process with write access to partial/ renames
// other bytes over it) is refused and never becomes a bundle.
TEST(Cache, RefusesAPartialReplacedAfterItWasVerified) {
    mt::TempDir dir;
    const Cache cache(dir.path());
    const std::string good = "the verified bytes";
    const std::string sha = Cache::Sha256Hex(good);
    const fs::path partial = cache.PartialPath(sha);
    { std::ofstream(partial, std::ios::binary) << good; }
    const int fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const fs::path other = dir.path() / "other";
    { std::ofstream(other, std::ios::binary) << "bytes nobody verified"; }
    fs::rename(other, partial);
    try {
        cache.MovePartialIntoPlace(sha, fd);
        ADD_FAILURE() << "a replaced partial was moved into place";
    } catch (const CacheError& e) {
        EXPECT_NE(std::string(e.what()).find("it was replaced after it was verified"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(cache.BundlePath(sha)));

    // The file it was verified through moves.
    { std::ofstream(partial, std::ios::binary) << good; }
    const int same = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(same, 0);
    const Closer sameCloser{same};
    cache.MovePartialIntoPlace(sha, same);
    EXPECT_EQ(ReadFile(cache.BundlePath(sha)), good);
}

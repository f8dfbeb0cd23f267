// The start-up read of a package's cached manifest: what the saved version
// is, and whether it may still be used, decided with the time the engine's
// clock gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets/cache/Cache.h"
#include "platform/assets/cache/CachedPackage.h"
#include "platform/assets/format/Manifest.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/trust/Signature.h"
#include "support/TempDir.h"

using namespace manna;
using namespace manna::assets;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kNow = 2000000000;
constexpr int64_t kExpiry = kNow + 3600;

// A cache whose saved version 1.0.0 has sequence 4 and expires at kExpiry.
struct SavedPackage {
    manna::testing::TempDir dir;
    PrivateKey key = PrivateKey::Generate();
    std::string file = ManifestFileName("Game", "1.0.0");
    fs::path manifests() const { return dir.path() / "manifests"; }

    SavedPackage() {
        const std::string hash = Sha256::HexOf("b");
        const std::string bytes =
            Manifest::Build("Game", "1.0.0", {{"main", BundleFileName(hash), 1, hash}},
                            {{"Config/a.json", 0, AssetKind::Text, {}}}, {4, kExpiry})
                .Serialize();
        Cache cache(dir.path());
        cache.StoreManifest(file, bytes);
        cache.StoreManifest(SignatureFileName("Game", "1.0.0"), key.Sign(bytes));
        cache.SaveActive({"1.0.0", file});
    }
    CachedPackage Open(int64_t now) const {
        return CachedPackage::Open(dir.path(), "Game", key.Public(), now);
    }
    std::optional<AcceptedSequence> Accepted() const {
        return Cache(dir.path()).LoadAcceptedSequence();
    }
};

}  // namespace

// Guards the start-up checks: a saved manifest that would go back below what
// the device accepted is not used; it stays on disk (a later manifest may name
// it again, and the refusal is not its bytes' fault), and the accepted
// sequence is left as it was. One past its expiry by the time passed in is
// still played, and says so. One that is good is used and raises the accepted
// sequence to its own.
TEST(CachedPackage, PlaysAnExpiredSavedManifestRefusesAnOlderOneAndKeepsItsFiles) {
    struct Case {
        const char* name;
        int64_t now;
        std::optional<AcceptedSequence> accepted;
        std::string warning;  // empty: used
        std::string expired = {};  // used, and said to be past its expiry
    };
    const std::string prefix = "Failed to load manifest 'Game_1.0.0.manifest': ";
    const std::vector<Case> cases = {
        {"good a second before it expires", kExpiry - 1, std::nullopt, ""},
        {"good at the accepted sequence itself", kNow, AcceptedSequence{4, "1.0.0"}, ""},
        // Expiry guards updating, not the use of what was accepted while valid.
        {"expired", kExpiry, std::nullopt, "", "it expired at 2033-05-18T04:33:20Z"},
        {"below the accepted sequence", kNow, AcceptedSequence{5, "2.0.0"},
         prefix + "its sequence 4 is below sequence 5, accepted for version '2.0.0': going back "
                  "is refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavedPackage saved;
        if (c.accepted)
            Cache(saved.dir.path()).SaveAcceptedSequence(*c.accepted);
        const CachedPackage opened = saved.Open(c.now);
        ASSERT_TRUE(opened.cache) << opened.error;
        EXPECT_EQ(opened.warning, c.warning);
        EXPECT_EQ(opened.expired, c.expired);
        EXPECT_EQ(static_cast<bool>(opened.manifest), c.warning.empty());
        EXPECT_TRUE(fs::exists(saved.manifests() / saved.file));
        EXPECT_TRUE(fs::exists(saved.manifests() / SignatureFileName("Game", "1.0.0")));
        const auto accepted = saved.Accepted();
        if (!c.warning.empty() && !c.accepted) {
            EXPECT_FALSE(accepted);
            continue;
        }
        ASSERT_TRUE(accepted);
        EXPECT_EQ(accepted->sequence, c.warning.empty() ? 4 : c.accepted->sequence);
    }
}

// Guards the other side: bytes that no longer verify are removed with their
// signature, so the next boot neither tries nor parses them again.
TEST(CachedPackage, RemovesASavedManifestWhoseBytesFail) {
    SavedPackage saved;
    {
        std::fstream f(saved.manifests() / saved.file,
                       std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(3);
        f.put('~');
    }
    const CachedPackage opened = saved.Open(kNow);
    EXPECT_FALSE(opened.manifest);
    EXPECT_EQ(opened.warning,
              "Failed to load manifest 'Game_1.0.0.manifest': signature does "
              "not match");
    EXPECT_FALSE(fs::exists(saved.manifests() / saved.file));
    EXPECT_FALSE(fs::exists(saved.manifests() / SignatureFileName("Game", "1.0.0")));
    EXPECT_FALSE(saved.Accepted());
}

// Staged rollout by device bucket, simulated over many install ids.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/assets/format/Manifest.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/trust/RolloutBucket.h"

namespace manna::assets {
namespace {

Manifest Version(const std::string& version, int32_t share) {
    const std::string hash = Sha256::HexOf(version);
    ManifestTerms terms;
    terms.rolloutBasisPoints = share;
    return Manifest::Build("Game", version, {{"b", BundleFileName(hash), 1, hash}},
                           {{"a.txt", 0, AssetKind::Text, {}}}, terms);
}

// Guards against shares that miss the signed fraction (a biased or coarse
// bucket), and a device that falls out as the publisher raises the share.
TEST(RolloutBucket, SharesMatchTheFractionAndOnlyGrow) {
    constexpr int kDevices = 100000;
    const std::vector<int32_t> shares = {0, 1, 50, 1000, 2500, 5000, 9000, 9999, 10000};
    // Fixed ids, as random as the kernel's but the same on every run, so the
    // bounds hold or fail for good.
    std::vector<std::string> ids;
    for (int i = 0; i < kDevices; ++i)
        ids.push_back(Sha256::HexOf("device " + std::to_string(i)).substr(0, 32));
    ASSERT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    for (const std::string version : {"1.0.1", "2.0.0"}) {
        SCOPED_TRACE(version);
        std::vector<bool> inside(kDevices, false);
        for (const int32_t share : shares) {
            const Manifest manifest = Version(version, share);
            int taking = 0, flipped = 0;
            for (int i = 0; i < kDevices; ++i) {
                const bool in = InRollout(manifest, ids[i]);
                flipped += inside[i] && !in;
                inside[i] = in;
                taking += in;
            }
            const double percent = 100.0 * taking / kDevices;
            EXPECT_NEAR(percent, share / 100.0, 0.5) << "share " << share;
            EXPECT_EQ(flipped, 0) << "share " << share;
            if (share == 0) {
                EXPECT_EQ(taking, 0);
            }
            if (share == ManifestTerms::kFullRollout) {
                EXPECT_EQ(taking, kDevices);
            }
        }
    }
}

// Guards against every version drawing the same first devices, and a bucket
// that depends on more than the id, package and version.
TEST(RolloutBucket, EachVersionDrawsItsOwnDevices) {
    int both = 0, first = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string id = Sha256::HexOf("device " + std::to_string(i)).substr(0, 32);
        const int32_t a = RolloutBucket(id, "Game", "1.0.1");
        EXPECT_EQ(a, RolloutBucket(id, "Game", "1.0.1"));
        EXPECT_GE(a, 0);
        EXPECT_LT(a, ManifestTerms::kFullRollout);
        const bool inA = a < 1000;
        first += inA;
        both += inA && RolloutBucket(id, "Game", "1.0.2") < 1000;
    }
    // Independent draws: about 10% of the first 10% again, not all of them.
    EXPECT_LT(both, first / 4);
    EXPECT_NE(RolloutBucket("ab", "c", "d"), RolloutBucket("a", "bc", "d"));
}

TEST(RolloutBucket, InstallIdsAreThirtyTwoHexDigits) {
    const std::string id = NewInstallId();
    EXPECT_TRUE(IsInstallId(id)) << id;
    for (const std::string& bad : std::vector<std::string>{
             "", "abc", std::string(32, 'G'), std::string(33, 'a'), std::string(31, 'a') + "\n"})
        EXPECT_FALSE(IsInstallId(bad)) << bad;
    EXPECT_EQ(RolloutShareText(1000), "10%");
    EXPECT_EQ(RolloutShareText(1250), "12.5%");
    EXPECT_EQ(RolloutShareText(25), "0.25%");
}

}  // namespace
}  // namespace manna::assets

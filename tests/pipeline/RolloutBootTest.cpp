// Staged rollout through real boots: devices with fixed install ids, each with
// its own cache, boot against one server while the publisher raises and
// lowers the signed share with `manna rollout`.
#include <gtest/gtest.h>

#include <fstream>

#include "pipeline/PipelineFixture.h"
#include "platform/assets/cache/Cache.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/trust/RolloutBucket.h"
#include "support/ProcessRun.h"

using namespace manna;
using framework::LogLevel;
using manna::testing::Pipeline;
using manna::testing::ReadBytes;
namespace fs = std::filesystem;

namespace {

struct Device {
    std::string name;
    std::string installId;
};

// The first fixed id whose bucket for version 2.0.0 lies in [low, high).
Device DeviceIn(const std::string& name, int32_t low, int32_t high) {
    for (int i = 0;; ++i) {
        const std::string id = assets::Sha256::HexOf(name + std::to_string(i)).substr(0, 32);
        const int32_t bucket = assets::RolloutBucket(id, Pipeline::kPackage, "2.0.0");
        if (bucket >= low && bucket < high)
            return {name, id};
    }
}

class Rollout : public ::testing::Test {
protected:
    void SetUp() override {
        p.PackVersion("1.0.0");
        p.ServePackage();
        keyFile = p.temp.path() / "signing.key";
        std::ofstream(keyFile) << p.key.Pem();
    }

    fs::path CacheOf(const Device& d) const { return p.temp.path() / ("cache-" + d.name); }

    // Boots the device until its game runs; the version it plays.
    std::string Boot(const Device& d) {
        p.settings["resource"]["cacheFolder"] = CacheOf(d).string();
        p.lines.clear();
        p.Boot();
        p.engine->keyValueStore().SetString(assets::kInstallIdKey, d.installId);
        EXPECT_TRUE(p.StepUntil([&] { return p.GameMgrRunning(); }))
            << d.name << " " << p.Current();
        const std::string version = p.resources->GetPackageVersion();
        p.Shutdown();
        return version;
    }

    // 2.0.0 with other content, packed at the share and published.
    void PackSecond(int32_t share) {
        p.WriteContent("Config/a.json", R"({"a": 2})");
        assets::PackOptions options;
        options.contentFolder = p.Content();
        options.package = Pipeline::kPackage;
        options.version = "2.0.0";
        options.outFolder = p.ServerRoot();
        options.rolloutBasisPoints = share;
        assets::Pack(options, p.key);
        p.ServePackage();
    }

    // What a publisher runs.
    void SetShare(const std::string& percent) {
        const auto run = manna::testing::RunCommandLine(std::string(MANNA_CLI) + " rollout " +
                                                        p.ServerRoot().string() + " 2.0.0 " +
                                                        percent + " --key " + keyFile.string());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        p.ServePackage();
    }

    std::string KeptLine(const std::string& share) const {
        return "Package 'DefaultPackage': version '2.0.0' is rolled out to " + share +
               " of devices and this one is not among them; the active version '1.0.0' is kept";
    }

    Pipeline p;
    fs::path keyFile;
};

// Guards against a device outside the share taking the version, one inside
// missing it, a device falling out as the share rises, a share of 0 letting
// new devices in, and an outside device whose boot stops instead of playing
// what it has.
TEST_F(Rollout, DevicesTakeTheVersionAsTheShareReachesThem) {
    const Device a = DeviceIn("a", 0, 1000);      // inside 10%
    const Device b = DeviceIn("b", 1000, 5000);   // inside 50%
    const Device c = DeviceIn("c", 5000, 10000);  // inside 100% only
    const Device d = DeviceIn("d", 0, 1000);      // comes late: the share is 0 by then
    for (const auto& device : {a, b, c, d})
        ASSERT_EQ(Boot(device), "1.0.0") << device.name;

    PackSecond(1000);
    EXPECT_EQ(Boot(a), "2.0.0");
    EXPECT_EQ(Boot(b), "1.0.0");
    EXPECT_EQ(p.CountLines(KeptLine("10%")), 1);
    EXPECT_TRUE(p.Logged(LogLevel::Info, KeptLine("10%")));
    // Nothing of 2.0.0 was taken: the cache still holds 1.0.0 and its sequence.
    assets::Cache cache(CacheOf(b) / Pipeline::kPackage);
    EXPECT_EQ(cache.LoadActive()->version, "1.0.0");
    EXPECT_EQ(cache.LoadAcceptedSequence()->sequence, 1);
    EXPECT_EQ(cache.LoadAcceptedSequence()->version, "1.0.0");

    SetShare("50");
    EXPECT_EQ(Boot(a), "2.0.0");
    EXPECT_EQ(Boot(b), "2.0.0");
    EXPECT_EQ(Boot(c), "1.0.0");
    EXPECT_EQ(p.CountLines(KeptLine("50%")), 1);

    SetShare("100");
    EXPECT_EQ(Boot(c), "2.0.0");

    SetShare("0");
    EXPECT_EQ(Boot(d), "1.0.0");
    EXPECT_EQ(p.CountLines(KeptLine("0%")), 1);
    // Those that took it keep it.
    EXPECT_EQ(Boot(a), "2.0.0");
    EXPECT_EQ(Boot(c), "2.0.0");
}

// Guards against a client acting on a share no signature covers, and a
// rollout used to send a device back: an older version re-signed at any
// share is still refused by its sequence.
TEST_F(Rollout, AnUnsignedShareIsNeverActedOnAndNoShareGoesBack) {
    const Device a = DeviceIn("a", 0, 1000);
    const Device c = DeviceIn("c", 5000, 10000);
    ASSERT_EQ(Boot(a), "1.0.0");
    ASSERT_EQ(Boot(c), "1.0.0");
    PackSecond(1000);
    ASSERT_EQ(Boot(a), "2.0.0");

    // The share raised in the served bytes without a new signature.
    const fs::path manifest = p.ServerRoot() / Pipeline::kPackage / "DefaultPackage_2.0.0.manifest";
    std::string bytes = ReadBytes(manifest);
    const auto at = bytes.find("\"rolloutBasisPoints\": 1000");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 26, "\"rolloutBasisPoints\": 9999");
    p.server.Serve(p.FilePath("DefaultPackage_2.0.0.manifest"), bytes);
    p.settings["resource"]["cacheFolder"] = CacheOf(c).string();
    p.lines.clear();
    p.Boot();
    p.engine->keyValueStore().SetString(assets::kInstallIdKey, c.installId);
    const std::string refused =
        "Failed to load manifest 'DefaultPackage_2.0.0.manifest': signature does not match";
    ASSERT_TRUE(p.StepUntil([&] { return !p.Containing(refused).empty(); }, 10)) << p.Current();
    EXPECT_FALSE(p.GameMgrRunning());
    EXPECT_EQ(p.resources->GetPackageVersion(), "1.0.0");
    p.Shutdown();
    EXPECT_EQ(assets::Cache(CacheOf(c) / Pipeline::kPackage).LoadAcceptedSequence()->sequence, 1);

    // 1.0.0 re-signed at a partial share and named current again: the device
    // on 2.0.0 refuses it as going back, whatever the share.
    p.ServePackage();
    const auto run = manna::testing::RunCommandLine(std::string(MANNA_CLI) + " rollout " +
                                                    p.ServerRoot().string() + " 1.0.0 99 --key " +
                                                    keyFile.string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    p.ServePackage();
    p.server.Serve(p.FilePath("DefaultPackage.version"), "1.0.0\n");
    p.settings["resource"]["cacheFolder"] = CacheOf(a).string();
    p.lines.clear();
    p.Boot();
    p.engine->keyValueStore().SetString(assets::kInstallIdKey, a.installId);
    const std::string back = "its sequence 1 is below sequence 2, accepted for version '2.0.0'";
    ASSERT_TRUE(p.StepUntil([&] { return !p.Containing(back).empty(); }, 10)) << p.Current();
    EXPECT_EQ(p.resources->GetPackageVersion(), "2.0.0");
}

// Guards against a device outside the share left with nothing to play, or on
// a version its own rollback record rules out: it accepted this sequence in
// a boot cut short, so its cached 1.0.0 is no longer used and it takes the
// version it accepted, whatever the share.
TEST_F(Rollout, ADeviceThatAcceptedTheSequenceAlreadyTakesIt) {
    const Device e = DeviceIn("e", 5000, 10000);
    ASSERT_EQ(Boot(e), "1.0.0");
    PackSecond(0);
    // A boot that stored 2.0.0's sequence and was killed before switching.
    assets::Cache(CacheOf(e) / Pipeline::kPackage).SaveAcceptedSequence({2, "2.0.0"});
    EXPECT_EQ(Boot(e), "2.0.0");
    EXPECT_EQ(p.CountLines(KeptLine("0%")), 0);
    EXPECT_EQ(Boot(e), "2.0.0");
}

}  // namespace

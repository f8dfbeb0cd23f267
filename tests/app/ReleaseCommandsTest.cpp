// Releasing as a publisher does it, on real package folders made by the
// packer: pack stages, publish checks as a player will, promote, rollout,
// renew, prune, and the guard rails that refuse with one line and exit 1.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/assets/format/Manifest.h"
#include "platform/assets/trust/Signature.h"
#include "support/ProcessRun.h"
#include "support/TempDir.h"

namespace manna::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct Result {
    int status;
    std::string out;
};

Result Manna(const std::string& args) {
    auto result = testing::RunCommandLine(std::string(MANNA_CLI) + " " + args);
    return {result.exitCode, result.output};
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

size_t Lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every file of a folder with its bytes: what "nothing written" compares.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), dir).string()] = Read(entry.path());
    return files;
}

// A content folder, two keys, and `manna` run on <tmp>/out.
class Release : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Manna("keygen --out " + dir_.File("keys")).status, 0);
        ASSERT_EQ(Manna("keygen --out " + dir_.File("other")).status, 0);
        dir_.Write("content/package.json", R"({"bundles": [
            {"name": "code", "include": ["Code/*"]},
            {"name": "config", "include": ["Config/*"]}]})");
        dir_.Write("content/Code/GameLogic.dll", std::string(2000, 'c'));
        dir_.Write("content/Config/a.json", R"({"a": 1})");
    }

    Result Pack(const std::string& version, const std::string& extra = {}) {
        return Manna("pack " + dir_.File("content") + " --package Game --version " + version +
                     " --out " + dir_.File("out") + " --key " + Key() + extra);
    }
    Result Publish(const std::string& version, const std::string& extra = {}) {
        return Manna("publish " + Out() + " " + version + " --public-key " + PublicKey() + extra);
    }
    std::string Key() const { return dir_.File("keys/package-signing.key"); }
    std::string PublicKey() const { return dir_.File("keys/package-signing.pub"); }
    std::string Out() const { return dir_.File("out"); }
    fs::path Game() const { return dir_.path() / "out" / "Game"; }
    std::string Current() const { return Read(Game() / "Game.version"); }
    assets::Manifest ManifestOf(const std::string& version) const {
        return assets::Manifest::Parse(Read(Game() / ("Game_" + version + ".manifest")));
    }
    void Change(const std::string& text) { dir_.Write("content/Config/a.json", text); }

    testing::TempDir dir_;
};

// Guards against pack publishing by itself, publish skipping its checks, or a
// dry run that writes.
TEST_F(Release, PackStagesAndPublishMakesCurrent) {
    auto run = Pack("1.0.0", " --publish");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Current(), "1.0.0\n");

    Change(R"({"a": 2})");
    const auto before = Snapshot(Game());
    run = Pack("1.0.1", " --dry-run");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "Would pack Game version 1.0.1 (sequence 2")) << run.out;
    EXPECT_TRUE(Has(run.out, "Dry run: nothing written")) << run.out;
    EXPECT_EQ(Snapshot(Game()), before);

    run = Pack("1.0.1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "Staged; `manna publish ")) << run.out;
    EXPECT_EQ(Current(), "1.0.0\n");  // staged only
    // verify is content with a staged version above the current one.
    run = Manna("verify " + Out() + " --public-key " + PublicKey());
    EXPECT_EQ(run.status, 0) << run.out;

    const auto staged = Snapshot(Game());
    run = Publish("1.0.1", " --dry-run");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "Would publish Game version 1.0.1 (sequence 2")) << run.out;
    EXPECT_EQ(Snapshot(Game()), staged);

    run = Publish("1.0.1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "Game.version 1.0.0 -> 1.0.1")) << run.out;
    EXPECT_EQ(Current(), "1.0.1\n");
    EXPECT_EQ(Read(Game() / "Game.published"), "1.0.0 1\n1.0.1 2\n");
}

// Guards against each of the guard rails letting a bad pack through, or
// writing anything when it refuses: one line each, exit 1.
TEST_F(Release, PackRefusesWhatPlayersWouldRefuse) {
    ASSERT_EQ(Pack("1.0.0", " --publish").status, 0);
    Change(R"({"a": 2})");
    const auto before = Snapshot(Game());
    const std::string otherKey = " --key " + dir_.File("other/package-signing.key");
    struct Case {
        std::string version, options, line;
    } cases[] = {
        {"1.0.2", " --expiry 2026-01-01", "--expiry 2026-01-01 is in the past"},
        {"1.0.2", " --expiry 3d", "is within the 14d margin"},
        {"1.0.0", "",
         "version 1.0.0 of Game is already packed with other content (sequence 1): "
         "pack it under a new version name, or give --replace"},
        {"1.0.2", otherKey, "are signed with another key than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const auto run = Manna("pack " + dir_.File("content") + " --package Game --version " +
                               c.version + " --out " + Out() +
                               (Has(c.options, "--key") ? "" : " --key " + Key()) + c.options);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_TRUE(Has(run.out, c.line)) << run.out;
        EXPECT_EQ(Lines(run.out), 1u) << run.out;
        EXPECT_EQ(Snapshot(Game()), before);
    }
    // Each has its way through.
    EXPECT_EQ(Pack("1.0.2", " --expiry 3d --margin 1d").status, 0);
    auto run = Pack("1.0.0", " --replace");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ManifestOf("1.0.0").Sequence(), 3);
    run = Manna("pack " + dir_.File("content") + " --package Game --version 2.0.0 --out " + Out() +
                otherKey + " --new-key");
    EXPECT_EQ(run.status, 0) << run.out;
}

// Guards against a rebuild taking a new sequence (the game-module build packs
// on every build): the same content under its name is left as it is.
TEST_F(Release, SameContentPackedAgainKeepsItsSequence) {
    ASSERT_EQ(Pack("1.0.0", " --publish").status, 0);
    const auto before = Snapshot(Game());
    for (const std::string options : {"", " --publish", " --replace --publish"}) {
        const auto run = Pack("1.0.0", options);
        ASSERT_EQ(run.status, 0) << options << "\n" << run.out;
        EXPECT_TRUE(Has(run.out, "already packed with this content (sequence 1")) << run.out;
        EXPECT_EQ(Snapshot(Game()), before) << options;
    }
}

// Guards against publish making current a version clients would refuse or
// could not complete; each refusal names its cause and changes nothing.
TEST_F(Release, PublishRefusesWhatPlayersWouldRefuse) {
    ASSERT_EQ(Pack("1.0.0", " --publish").status, 0);
    Change(R"({"a": 2})");
    ASSERT_EQ(Pack("1.0.1", " --sequence 5").status, 0);
    Change(R"({"a": 3})");
    ASSERT_EQ(Pack("1.0.2", " --sequence 3").status, 0);
    Change(R"({"a": 4})");
    ASSERT_EQ(Pack("1.0.3", " --expiry 2d --margin 1d").status, 0);
    Change(R"({"a": 5})");
    ASSERT_EQ(Pack("1.0.4").status, 0);
    ASSERT_EQ(Publish("1.0.1").status, 0);

    const std::string configOf104 = ManifestOf("1.0.4").Bundles()[1].file;
    fs::remove(Game() / configOf104);
    struct Case {
        std::string version, options, line;
    } cases[] = {
        {"1.0.2", "", "its sequence 3 is not above sequence 5, published for version '1.0.1'"},
        {"1.0.3", "", "within the 14d margin: renew it"},
        {"1.0.4", "", "Bundle '" + configOf104 + "' (config of Game 1.0.4): missing"},
        {"1.0.0", "", "its sequence 1 is not above sequence 5"},
        {"1.0.1", " --public-key " + dir_.File("other/package-signing.pub"),
         "signature does not match"},
    };
    const auto before = Snapshot(Game());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version + c.options);
        const auto run = Manna("publish " + Out() + " " + c.version +
                               (c.options.empty() ? " --public-key " + PublicKey() : c.options));
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_TRUE(Has(run.out, c.line)) << run.out;
        EXPECT_TRUE(Has(run.out, "Not published: version " + c.version + ": 1 problem")) << run.out;
        EXPECT_EQ(Lines(run.out), 2u) << run.out;
        EXPECT_EQ(Snapshot(Game()), before);
    }
}

// Guards against verify passing the states that stop every client, or
// failing one that only needs renewing soon.
TEST_F(Release, VerifyFlagsTheCurrentVersionsSequenceAndExpiry) {
    ASSERT_EQ(Pack("1.0.0", " --publish --sequence 4").status, 0);
    Change(R"({"a": 2})");
    ASSERT_EQ(Pack("1.0.1", " --publish").status, 0);
    // The publisher points the version file back by hand.
    dir_.Write("out/Game/Game.version", "1.0.0\n");
    auto run = Manna("verify " + Out() + " --public-key " + PublicKey());
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(Has(run.out,
                    "current version '1.0.0' has sequence 4, not above sequence 5 "
                    "published for version '1.0.1'"))
        << run.out;

    run = Manna("verify " + Out() + " --public-key " + PublicKey() + " --json");
    EXPECT_EQ(run.status, 1) << run.out;
    const Json out = Json::parse(run.out);
    EXPECT_FALSE(out["ok"].get<bool>());
    ASSERT_EQ(out["problems"].size(), 1u);
    EXPECT_EQ(out["packages"][0]["currentVersion"], "1.0.0");
    EXPECT_EQ(out["packages"][0]["versions"][1]["sequence"], 5);

    // Within the margin: a warning, exit 0; renewed: no warning.
    Change(R"({"a": 3})");
    ASSERT_EQ(Pack("1.0.2", " --publish --expiry 10d --margin 1d").status, 0);
    run = Manna("verify " + Out() + " --public-key " + PublicKey());
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out,
                    "Warning: manifest 'Game_1.0.2.manifest' of the current version "
                    "expires at "))
        << run.out;
    EXPECT_TRUE(Has(run.out, "no problems, 1 warning")) << run.out;
    run = Manna("renew " + Out() + " 1.0.2 --key " + Key());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "(sequence 6 kept)")) << run.out;
    EXPECT_EQ(ManifestOf("1.0.2").Sequence(), 6);
    EXPECT_NEAR(static_cast<double>(ManifestOf("1.0.2").ExpiresAt() - std::time(nullptr)),
                365.0 * 86400, 120);
    run = Manna("verify " + Out() + " --public-key " + PublicKey());
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(Has(run.out, "Warning")) << run.out;

    // Renewing to an earlier expiry, or with another key, is refused.
    run = Manna("renew " + Out() + " 1.0.2 --key " + Key() + " --expiry 30d");
    EXPECT_EQ(run.status, 1) << run.out;
    run = Manna("renew " + Out() + " 1.0.2 --key " + dir_.File("other/package-signing.key"));
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(Has(run.out, "is --key the folder's key?")) << run.out;
}

// Guards against a verify that blames the first user of a bad bundle only,
// or leaves the publisher to guess that the key is wrong.
TEST_F(Release, VerifyNamesEveryUserOfABadBundleAndAWrongKey) {
    ASSERT_EQ(Pack("1.0.0", " --publish").status, 0);
    Change(R"({"a": 2})");
    ASSERT_EQ(Pack("1.0.1", " --publish").status, 0);
    fs::remove(Game() / ManifestOf("1.0.1").Bundles()[0].file);  // shared code bundle
    auto run = Manna("verify " + Out() + " --public-key " + PublicKey());
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(Has(run.out, "(code of Game 1.0.0, 1.0.1): missing")) << run.out;

    run = Manna("verify " + Out() + " --public-key " + dir_.File("other/package-signing.pub"));
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(Has(run.out, "Every signature (2) fails with this key: wrong key?")) << run.out;
}

// Guards against inspect and diff passing a folder a player cannot complete,
// and a diff that says which bundles changed but not which assets.
TEST_F(Release, InspectAndDiffNameMissingBundlesAndChangedAssets) {
    ASSERT_EQ(Pack("1.0.0", " --publish").status, 0);
    Change(R"({"a": 2})");
    dir_.Write("content/Config/b.json", R"({"b": 1})");
    ASSERT_EQ(Pack("1.0.1", " --publish").status, 0);
    auto run = Manna("diff " + Out() + " 1.0.0 1.0.1 --json");
    ASSERT_EQ(run.status, 0) << run.out;
    Json out = Json::parse(run.out);
    ASSERT_EQ(out["assets"]["added"].size(), 1u);
    EXPECT_EQ(out["assets"]["added"][0]["address"], "Config/b.json");
    ASSERT_EQ(out["assets"]["changed"].size(), 1u);
    EXPECT_EQ(out["assets"]["changed"][0]["address"], "Config/a.json");
    EXPECT_NE(out["assets"]["changed"][0]["from"], out["assets"]["changed"][0]["to"]);
    EXPECT_TRUE(out["assets"]["removed"].empty());  // the dll is unchanged

    const std::string config = ManifestOf("1.0.1").Bundles()[1].file;
    fs::remove(Game() / config);
    const std::string line = "Bundle '" + config + "' (config of Game 1.0.1): missing";
    for (const std::string& args :
         {"inspect " + Out(), "diff " + Out() + " 1.0.0 1.0.1", "diff " + Out() + " 1.0.1 1.0.1"}) {
        run = Manna(args);
        EXPECT_EQ(run.status, 1) << args << "\n" << run.out;
        EXPECT_TRUE(Has(run.out, line)) << args << "\n" << run.out;
    }
    run = Manna("inspect " + Out() + " --json");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(Json::parse(run.out)["missingBundles"], Json::array({line}));
}

// Guards against prune removing what the current version or a rollout needs,
// or a dry run that removes.
TEST_F(Release, PruneKeepsTheCurrentVersionAndRollouts) {
    for (int i = 0; i < 5; ++i) {
        Change("{\"a\": " + std::to_string(i) + "}");
        ASSERT_EQ(Pack("1.0." + std::to_string(i), " --publish").status, 0);
    }
    // 1.0.4 is current and rolled out to 10%: its devices outside play 1.0.3.
    ASSERT_EQ(Manna("rollout " + Out() + " 1.0.4 10 --key " + Key()).status, 0);
    // The publisher rolled 1.0.1 back by hand long ago and left it in rollout.
    ASSERT_EQ(Manna("rollout " + Out() + " 1.0.1 50 --key " + Key()).status, 0);
    std::map<std::string, std::string> config;
    for (int i = 0; i < 5; ++i) {
        const std::string v = "1.0." + std::to_string(i);
        config[v] = ManifestOf(v).Bundles()[1].file;
    }
    const std::string code = ManifestOf("1.0.0").Bundles()[0].file;
    const auto before = Snapshot(Game());
    auto run = Manna("prune " + Out() + " --keep 1 --dry-run");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "Would prune 2 versions and 2 bundles")) << run.out;
    EXPECT_EQ(Snapshot(Game()), before);

    run = Manna("prune " + Out() + " --keep 1");
    ASSERT_EQ(run.status, 0) << run.out;
    for (const auto& [version, kept] : std::map<std::string, bool>{{"1.0.0", false},
                                                                   {"1.0.1", true},
                                                                   {"1.0.2", false},
                                                                   {"1.0.3", true},
                                                                   {"1.0.4", true}}) {
        EXPECT_EQ(fs::exists(Game() / config[version]), kept) << version;
        EXPECT_EQ(fs::exists(Game() / ("Game_" + version + ".manifest")), kept) << version;
    }
    EXPECT_TRUE(fs::exists(Game() / code));  // shared with the kept versions
    run = Manna("verify " + Out() + " --public-key " + PublicKey());
    EXPECT_EQ(run.status, 0) << run.out;
    // The publish record still bounds the sequence of what comes next.
    EXPECT_EQ(Publish("1.0.3").status, 1);
}

// Guards against promote copying a version a channel's players would refuse,
// or switching the version file before the files it names arrived.
TEST_F(Release, PromoteCopiesAndPublishesWithTheSameChecks) {
    ASSERT_EQ(Pack("1.0.0", " --publish").status, 0);
    Change(R"({"a": 2})");
    ASSERT_EQ(Pack("1.0.1", " --publish").status, 0);
    const std::string prod = dir_.File("prod");
    const std::string key = " --public-key " + PublicKey();
    auto run = Manna("promote " + Out() + " " + prod + " 1.0.1" + key + " --dry-run");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "would copy Game_1.0.1.manifest")) << run.out;
    EXPECT_FALSE(fs::exists(prod));

    run = Manna("promote " + Out() + " " + prod + " 1.0.1" + key);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Read(fs::path(prod) / "Game" / "Game.version"), "1.0.1\n");
    run = Manna("verify " + prod + key);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "1 package, 1 version, 2 bundles: no problems")) << run.out;

    // Going back in production is refused: 1.0.0 has a lower sequence.
    run = Manna("promote " + Out() + " " + prod + " 1.0.0" + key);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(Has(run.out, "its sequence 1 is not above sequence 2")) << run.out;
    EXPECT_FALSE(fs::exists(fs::path(prod) / "Game" / "Game_1.0.0.manifest"));

    // The test channel moved on to 1.0.3; 1.0.2 is promoted: only production's
    // published sequences bound it.
    Change(R"({"a": 3})");
    ASSERT_EQ(Pack("1.0.2", " --publish").status, 0);
    Change(R"({"a": 4})");
    ASSERT_EQ(Pack("1.0.3", " --publish").status, 0);
    run = Manna("promote " + Out() + " " + prod + " 1.0.2" + key);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Read(fs::path(prod) / "Game" / "Game.version"), "1.0.2\n");
    EXPECT_EQ(Read(fs::path(prod) / "Game" / "Game.published"), "1.0.1 2\n1.0.2 3\n");
}

// Guards against a rollout command that changes the sequence or the content,
// takes a share it cannot sign, or signs with a key other than the folder's.
TEST_F(Release, RolloutResignsTheSameVersionAndSequence) {
    ASSERT_EQ(Pack("1.0.0", " --publish --rollout 10").status, 0);
    EXPECT_EQ(ManifestOf("1.0.0").RolloutBasisPoints(), 1000);
    const auto bundles = ManifestOf("1.0.0").Bundles();
    auto run = Manna("rollout " + Out() + " 1.0.0 12.5 --key " + Key());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "rollout 10% -> 12.5% (sequence 1 kept)")) << run.out;
    EXPECT_EQ(ManifestOf("1.0.0").RolloutBasisPoints(), 1250);
    EXPECT_EQ(ManifestOf("1.0.0").Sequence(), 1);
    EXPECT_EQ(ManifestOf("1.0.0").Bundles().size(), bundles.size());
    run = Manna("verify " + Out() + " --public-key " + PublicKey());
    EXPECT_EQ(run.status, 0) << run.out;
    run = Manna("inspect " + Out());
    EXPECT_TRUE(Has(run.out, "version 1.0.0 (sequence 1, expires ")) << run.out;
    EXPECT_TRUE(Has(run.out, ", rollout 12.5%): 2 bundles")) << run.out;
    // 100% drops the member: the bytes of a version packed without a rollout.
    ASSERT_EQ(Manna("rollout " + Out() + " 1.0.0 100 --key " + Key()).status, 0);
    EXPECT_FALSE(Has(Read(Game() / "Game_1.0.0.manifest"), "rollout"));

    for (const std::string share : {"101", "-1", "10.123", "ten", "1e2"}) {
        run = Manna("rollout " + Out() + " 1.0.0 " + share + " --key " + Key());
        EXPECT_EQ(run.status, 2) << share << "\n" << run.out;
        EXPECT_TRUE(Has(run.out, "PERCENT must be a share from 0 to 100")) << run.out;
    }
    run = Manna("rollout " + Out() + " 1.0.0 50 --key " + dir_.File("other/package-signing.key"));
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(ManifestOf("1.0.0").RolloutBasisPoints(), 10000);
}

}  // namespace
}  // namespace manna::app

// Manifest parsing, indexing, canonical writing and verified loading.

#include <gtest/gtest.h>

#include "platform/assets/format/Manifest.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/trust/Signature.h"

namespace manna::assets {
namespace {

const std::string kHashA = Sha256::HexOf("a");
const std::string kHashB = Sha256::HexOf("b");

Manifest Sample() {
    return Manifest::Build(
        "Default", "1.0.3",
        {{"code", BundleFileName(kHashA), 100, kHashA},
         {"config", BundleFileName(kHashB), 20, kHashB}},
        {{"GameLogic.dll", 0, AssetKind::Bytes, {}, Sha256::Of("module")},
         {"Config/a.json", 1, AssetKind::Text, {"PRELOAD"}, Sha256::Of("config a")},
         {"Config/b.json", 1, AssetKind::Text, {"PRELOAD", "X"}},
         {"Scenes/Main.scene", 1, AssetKind::SceneTemplate, {"X"}}},
        {7, 1798113600});
}

// Guards against a writer and a reader that disagree: what is written parses
// back to the same content and the same bytes.
TEST(ManifestTest, RoundTripsThroughTheCanonicalForm) {
    const auto bytes = Sample().Serialize();
    const auto parsed = Manifest::Parse(bytes);
    EXPECT_EQ(parsed.Serialize(), bytes);
    EXPECT_EQ(parsed.PackageName(), "Default");
    EXPECT_EQ(parsed.Version(), "1.0.3");
    ASSERT_EQ(parsed.Bundles().size(), 2u);
    EXPECT_EQ(parsed.Bundles()[1].file, kHashB + ".bundle");
    EXPECT_EQ(parsed.Bundles()[1].size, 20);
    ASSERT_EQ(parsed.Assets().size(), 4u);
    EXPECT_EQ(parsed.Assets()[3].kind, AssetKind::SceneTemplate);
    EXPECT_EQ(parsed.Assets()[1].sha256, Sha256::Of("config a"));
    EXPECT_FALSE(parsed.Assets()[2].sha256);  // text may go without
    EXPECT_EQ(parsed.Sequence(), 7);
    EXPECT_EQ(parsed.ExpiresAt(), 1798113600);
    EXPECT_NE(bytes.find("\n  \"sequence\": 7,\n  \"expires\": \"2026-12-24T12:00:00Z\",\n"),
              std::string::npos)
        << bytes;
    EXPECT_NE(
        bytes.find("\n    {\"address\": \"Config/a.json\", \"bundle\": 1, \"kind\": \"text\", "
                   "\"sha256\": \"" +
                   Sha256::HexOf("config a") + "\", \"tags\": [\"PRELOAD\"]},\n"),
        std::string::npos)
        << bytes;
}

// Guards against a rollout share lost between writer and reader, and against
// manifests made before the member existed changing their bytes or their
// meaning (every device takes them).
TEST(ManifestTest, RolloutShareIsWrittenOnlyWhenPartial) {
    const std::string full = Sample().Serialize();
    EXPECT_EQ(full.find("rollout"), std::string::npos) << full;
    EXPECT_EQ(Manifest::Parse(full).RolloutBasisPoints(), ManifestTerms::kFullRollout);
    for (const int32_t share : {0, 1, 1000, 9999}) {
        const Manifest sample = Sample();
        ManifestTerms terms = sample.Terms();
        terms.rolloutBasisPoints = share;
        const std::string bytes =
            Manifest::Build("Default", "1.0.3", sample.Bundles(), sample.Assets(), terms)
                .Serialize();
        EXPECT_NE(bytes.find("\"rolloutBasisPoints\": " + std::to_string(share) + ",\n"),
                  std::string::npos)
            << bytes;
        const Manifest parsed = Manifest::Parse(bytes);
        EXPECT_EQ(parsed.RolloutBasisPoints(), share);
        EXPECT_EQ(parsed.Serialize(), bytes);
    }
    ManifestTerms bad;
    bad.rolloutBasisPoints = 10001;
    EXPECT_THROW(Manifest::Build("Default", "1.0.3", {}, {}, bad), PackageFormatError);
}

// Guards against lookups that miss, tag queries out of manifest order, and an
// index left dangling after the manifest is moved.
TEST(ManifestTest, IndexesByAddressTagAndBundleFile) {
    auto original = Manifest::Parse(Sample().Serialize());
    const Manifest m = std::move(original);
    ASSERT_NE(m.FindAsset("Config/b.json"), nullptr);
    EXPECT_EQ(m.BundleOf(*m.FindAsset("Config/b.json")).name, "config");
    EXPECT_EQ(m.FindAsset("config/b.json"), nullptr);
    const auto preload = m.AssetsWithTag("PRELOAD");
    ASSERT_EQ(preload.size(), 2u);
    EXPECT_EQ(preload[0]->address, "Config/a.json");
    EXPECT_EQ(preload[1]->address, "Config/b.json");
    EXPECT_EQ(m.AssetsWithTag("X").size(), 2u);
    EXPECT_TRUE(m.AssetsWithTag("NONE").empty());
    ASSERT_NE(m.FindBundleFile(kHashA + ".bundle"), nullptr);
    EXPECT_EQ(m.FindBundleFile(kHashA + ".bundle")->name, "code");
}

// Guards against an address lookup that matches on a prefix, reads on into
// the next address of the index's shared buffer, or stops early among slots
// that collide (20 addresses in a table of 64 slots, many alike).
TEST(ManifestTest, FindsEachAddressExactlyAmongPrefixesAndNeighbours) {
    std::vector<std::string> addresses = {"Dir/a", "Dir/ab", "Dir/a/b", "Dir/b", "Dir/aDir"};
    for (int i = 0; i < 15; ++i)
        addresses.push_back("Dir/a" + std::to_string(i));
    std::vector<AssetInfo> assets;
    for (const auto& address : addresses)
        assets.push_back({address, 0, AssetKind::Text, {}});
    const auto m = Manifest::Parse(
        Manifest::Build("Default", "1.0.3", {{"b", BundleFileName(kHashA), 1, kHashA}}, assets)
            .Serialize());
    for (size_t i = 0; i < addresses.size(); ++i) {
        EXPECT_EQ(m.FindAssetIndex(addresses[i]), static_cast<int32_t>(i)) << addresses[i];
        ASSERT_NE(m.FindAsset(addresses[i]), nullptr) << addresses[i];
        EXPECT_EQ(m.FindAsset(addresses[i])->address, addresses[i]);
    }
    for (const char* absent :
         {"", "D", "Dir/", "Dir/abc", "Dir/aDir/ab", "Dir/a/", "Dir/a14x", "Dir/a1Dir/a2", "ir/a"})
        EXPECT_EQ(m.FindAssetIndex(absent), -1) << absent;
}

// Readers accept any valid JSON form: members in any order, unknown members,
// escapes, no tags.
TEST(ManifestTest, AcceptsAnyMemberOrderAndUnknownMembers) {
    const std::string text =
        R"({"assets":[{"tags":[],"kind":"font","bundle":0,"address":"F\u006fnt.ttf","x":{"y":[1]},
        "sha256":")" +
        kHashB + R"("}], "future": true, "bundles":[{"sha256":")" + kHashA +
        R"(","size":1,"file":"f.bundle","name":"n"}], "expires":"2030-01-01T00:00:00Z",
        "version":"2","package":"P","sequence":3,"formatVersion":2})";
    const auto m = Manifest::Parse(text);
    ASSERT_NE(m.FindAsset("Font.ttf"), nullptr);
    EXPECT_EQ(m.FindAsset("Font.ttf")->kind, AssetKind::Font);
}

struct BadManifest {
    std::string name;
    std::string from;  // replaced in the sample's canonical text
    std::string to;
    std::string reason;
};

// Guards against malformed or unsafe manifests being accepted, and against
// vague errors: each case names what is wrong and where.
TEST(ManifestTest, RefusesMalformedManifestsWithTheirReason) {
    const std::string good = Sample().Serialize();
    const std::string dll = R"("address": "GameLogic.dll")";
    const std::vector<BadManifest> cases = {
        {"truncated", good, good.substr(0, good.size() / 2), "malformed JSON"},
        {"not JSON", good, "{ nope }", "malformed JSON"},
        {"broken unknown member", R"("formatVersion": 3)", R"("formatVersion": 3, "x": [1,,2])",
         "malformed JSON"},
        {"broken unknown asset member", R"("bundle": 0)", R"("bundle": 0, "x": tru)",
         "asset 0: malformed JSON"},
        {"not an object either", good, "nope", "the manifest is not a JSON object"},
        {"not an object", good, "[1, 2]", "the manifest is not a JSON object"},
        {"trailing content", good, good + "{}",
         "malformed JSON: content after the manifest object"},
        {"format version", R"("formatVersion": 3)", R"("formatVersion": 4)",
         "unsupported format version 4"},
        {"format version 1 (no asset hashes, sequence or expiry)", R"("formatVersion": 3)",
         R"("formatVersion": 1)", "format version 1 has no asset hashes, sequence or expiry"},
        {"format version type", R"("formatVersion": 3)", R"("formatVersion": "3")",
         "'formatVersion' is not an integer"},
        {"no sequence", R"("sequence": 7,)", "", "missing 'sequence'"},
        {"sequence zero", R"("sequence": 7)", R"("sequence": 0)",
         "sequence 0 is out of range (1 to 2^53)"},
        {"sequence type", R"("sequence": 7)", R"("sequence": "7")", "'sequence' is not an integer"},
        {"no expiry", R"("expires": "2026-12-24T12:00:00Z",)", "", "missing 'expires'"},
        {"expiry not UTC", R"("2026-12-24T12:00:00Z")", R"("2026-12-24T12:00:00+01:00")",
         "expires '2026-12-24T12:00:00+01:00' is not a time like 2027-12-24T13:00:00Z"},
        {"expiry no such day", R"("2026-12-24T12:00:00Z")", R"("2026-02-29T12:00:00Z")",
         "expires '2026-02-29T12:00:00Z' is not a time"},
        {"asset without sha", R"("kind": "bytes", "sha256": ")" + Sha256::HexOf("module") + "\"",
         R"("kind": "bytes")", "asset 0: missing 'sha256'"},
        {"font without sha", R"("kind": "bytes", "sha256": ")" + Sha256::HexOf("module") + "\"",
         R"("kind": "font")", "asset 0: missing 'sha256' (required for kind 'font')"},
        {"asset sha upper case", Sha256::HexOf("module"), "A" + Sha256::HexOf("module").substr(1),
         "asset 0: sha256 'A" + Sha256::HexOf("module").substr(1) +
             "' is not 64 lowercase hex digits"},
        {"no package", R"("package": "Default",)", "", "missing 'package'"},
        {"duplicate member", R"("package": "Default",)",
         R"("package": "Default", "package": "Other",)", "duplicate member 'package'"},
        {"bad version", R"("version": "1.0.3")", R"("version": "../1")",
         "version '../1' contains a path separator"},
        {"bundles not an array", "\"bundles\": [", "\"bundles\": 5, \"x\": [",
         "'bundles' is not an array"},
        {"bundle not an object", "\"bundles\": [", "\"bundles\": [7, ",
         "bundle 0 is not an object"},
        {"bundle without sha", R"(, "sha256": ")" + kHashA + "\"", "",
         "bundle 0: missing 'sha256'"},
        {"bad sha", kHashA + "\"}", std::string(64, 'g') + "\"}",
         "bundle 0: sha256 '" + std::string(64, 'g') + "' is not 64 lowercase hex digits"},
        {"negative size", R"("size": 100)", R"("size": -1)", "bundle 0: size -1 is out of range"},
        {"size not integer", R"("size": 100)", R"("size": 1.5)",
         "bundle 0: 'size' is not an integer"},
        {"bundle path", "\"file\": \"" + kHashA, "\"file\": \"x/" + kHashA,
         "bundle 0: file name 'x/" + kHashA + ".bundle' contains a path separator"},
        {"bundle dot name", "\"file\": \"" + kHashA + ".bundle", "\"file\": \"..",
         "bundle 0: file name '..' is not a file name"},
        {"duplicate bundle file", "\"file\": \"" + kHashB, "\"file\": \"" + kHashA,
         "bundle 1: duplicate file name '" + kHashA + ".bundle'"},
        {"absolute address", dll, R"("address": "/etc/passwd")",
         "asset 0: address '/etc/passwd' is absolute"},
        {"dotdot address", dll, R"("address": "Code/../../x")",
         "asset 0: address 'Code/../../x' has a '..' segment"},
        {"address type", dll, R"("address": 12)", "asset 0: 'address' is not a string"},
        {"no address", dll + ", ", "", "asset 0: missing 'address'"},
        {"duplicate address", R"("address": "Config/b.json")", R"("address": "Config/a.json")",
         "asset 2: duplicate address 'Config/a.json'"},
        {"bundle index", R"("bundle": 0)", R"("bundle": 2)",
         "asset 0: bundle index 2 is out of range (the manifest has 2 bundles)"},
        {"unknown kind", R"("kind": "bytes")", R"("kind": "video")",
         "asset 0: unknown kind 'video'"},
        {"tags type", R"("tags": []})", R"("tags": "PRELOAD"})", "asset 0: 'tags' is not an array"},
        {"tag type", R"("tags": []})", R"("tags": [1]})",
         "asset 0: 'tags' is not an array of strings"},
        {"empty tag", R"("tags": []})", R"("tags": [""]})", "asset 0: tag is empty"},
        {"rollout above every device", R"("sequence": 7,)",
         R"("sequence": 7, "rolloutBasisPoints": 10001,)",
         "rolloutBasisPoints 10001 is out of range (0 to 10000)"},
        {"rollout negative", R"("sequence": 7,)", R"("sequence": 7, "rolloutBasisPoints": -1,)",
         "rolloutBasisPoints -1 is out of range"},
        {"rollout type", R"("sequence": 7,)", R"("sequence": 7, "rolloutBasisPoints": "10",)",
         "'rolloutBasisPoints' is not an integer"},
        {"rollout twice", R"("sequence": 7,)",
         R"("sequence": 7, "rolloutBasisPoints": 10, "rolloutBasisPoints": 9000,)",
         "duplicate member 'rolloutBasisPoints'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = good;
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        try {
            Manifest::Parse(text);
            ADD_FAILURE() << "accepted:\n" << text;
        } catch (const PackageFormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// Guards against a manifest used without a matching signature, a tampered
// manifest, or a validly signed manifest of another version served under this
// version's name (a replay of an older release).
TEST(ManifestTest, LoadVerifiedChecksSignatureThenContent) {
    const auto key = PrivateKey::Generate();
    const auto bytes = Sample().Serialize();
    const auto signature = key.Sign(bytes);
    EXPECT_EQ(
        Manifest::LoadVerified(bytes, signature, key.Public(), "Default", "1.0.3").Assets().size(),
        4u);

    const auto expectError = [&](std::string_view b, std::string_view sig, const PublicKey& pub,
                                 const std::string& version, const std::string& message) {
        try {
            Manifest::LoadVerified(b, sig, pub, "Default", version);
            ADD_FAILURE() << "accepted";
        } catch (const PackageFormatError& e) {
            EXPECT_EQ(e.what(), message);
        }
    };
    auto tampered = bytes;
    tampered[tampered.find("\"size\": 100") + 8] = '9';
    expectError(tampered, signature, key.Public(), "1.0.3",
                "Failed to load manifest 'Default_1.0.3.manifest': signature does not match");
    expectError(bytes, signature, PrivateKey::Generate().Public(), "1.0.3",
                "Failed to load manifest 'Default_1.0.3.manifest': signature does not match");
    expectError(bytes, signature.substr(1), key.Public(), "1.0.3",
                "Failed to load manifest 'Default_1.0.3.manifest': signature is 63 bytes, not 64");
    expectError(bytes, signature, key.Public(), "1.0.4",
                "Failed to load manifest 'Default_1.0.4.manifest': manifest is for package "
                "'Default' version "
                "'1.0.3'");
    const std::string junk = "{\"formatVersion\": 2}";
    expectError(junk, key.Sign(junk), key.Public(), "1.0.3",
                "Failed to load manifest 'Default_1.0.3.manifest': missing 'package'");
}

}  // namespace
}  // namespace manna::assets

// Loading a long manifest splits its bundle and asset lists over several
// threads, and checks them on several; what it builds and every error it
// reports must be what the one-thread parse gives.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "assets/fixtures/LoadAdmitted.h"
#include "platform/assets/cache/Cache.h"
#include "platform/assets/cache/CachedPackage.h"
#include "platform/assets/format/Manifest.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/trust/Signature.h"
#include "platform/assets/trust/TrustedManifest.h"
#include "platform/engine/Clock.h"
#include "support/TempDir.h"

using namespace manna::assets;

namespace {

using manna::testing::LoadAdmitted;

constexpr int kAssets = 40000;  // long enough to be split
constexpr int kBundles = 5000;  // so is this

std::string LongManifest(int count = kAssets) {
    std::vector<BundleInfo> bundles;
    for (int b = 0; b < kBundles; ++b) {
        const std::string hash = Sha256::HexOf(std::to_string(b));
        bundles.push_back({fmt::format("b{}", b), BundleFileName(hash), 100 + b, hash});
    }
    std::vector<AssetInfo> assets;
    for (int i = 0; i < count; ++i) {
        assets.push_back(
            {fmt::format("Folder{}/asset_{}.json", i % 7, i), i % kBundles,
             i % 3 ? AssetKind::Text : AssetKind::Bytes,
             i % 5 ? std::vector<std::string>{} : std::vector<std::string>{"PRELOAD"}});
        if (assets.back().kind == AssetKind::Bytes)
            assets.back().sha256 = Sha256::Of(assets.back().address);
    }
    return Manifest::Build("Big", "2.0.0", std::move(bundles), std::move(assets)).Serialize();
}

// Replaces the first occurrence of from, which must be there.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::string ErrorOf(const std::function<void()>& load) {
    try {
        load();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

// Guards against a split parse that loses, reorders or garbles assets,
// whatever the layout of the list (split points come from the walk of the
// document, not from its lines).
TEST(ManifestLoad, SplitParseBuildsWhatTheOneThreadParseBuilds) {
    const std::string canonical = LongManifest();
    std::string shifted = canonical;  // one line indented otherwise, mid-list
    const auto middle = shifted.find(",\n    {", shifted.size() / 2);
    ASSERT_NE(middle, std::string::npos);
    shifted.insert(middle + 2, " ");
    const std::vector<std::pair<const char*, std::string>> layouts = {
        {"packer layout", canonical},
        {"one line shifted", shifted},
        {"compact", nlohmann::json::parse(canonical).dump()},
    };
    const auto key = PrivateKey::Generate();
    for (const auto& [name, bytes] : layouts) {
        SCOPED_TRACE(name);
        const Manifest split = LoadAdmitted(bytes, key.Sign(bytes), key.Public(), "Big", "2.0.0");
        const Manifest single = Manifest::Parse(bytes);
        ASSERT_EQ(split.Assets().size(), static_cast<size_t>(kAssets));
        EXPECT_EQ(split.Serialize(), single.Serialize());
        EXPECT_EQ(split.Serialize(), canonical);
        const AssetInfo* last =
            split.FindAsset(fmt::format("Folder{}/asset_{}.json", (kAssets - 1) % 7, kAssets - 1));
        ASSERT_TRUE(last);
        EXPECT_EQ(last->bundle, (kAssets - 1) % kBundles);
        const std::string lastFile = BundleFileName(Sha256::HexOf(std::to_string(kBundles - 1)));
        ASSERT_TRUE(split.FindBundleFile(lastFile));
        EXPECT_EQ(split.FindBundleFile(lastFile)->name, fmt::format("b{}", kBundles - 1));
        EXPECT_EQ(split.AssetsWithTag("PRELOAD").size(), static_cast<size_t>(kAssets / 5));
    }
}

// Guards against a split parse that reports another error than the one-thread
// parse (or none): faults deep in the list, in a later chunk than the first.
TEST(ManifestLoad, SplitParseReportsTheFirstErrorLikeTheOneThreadParse) {
    const std::string good = LongManifest();
    const std::string deep = "asset_30001.json";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"bad address",
         Replace(good, "Folder" + std::to_string(30001 % 7) + "/" + deep, "../" + deep)},
        {"broken JSON", Replace(good, deep + "\"", deep)},
        {"wrong type",
         Replace(good,
                 "\"" + std::string("Folder") + std::to_string(30001 % 7) + "/" + deep +
                     "\", \"bundle\": 1",
                 "\"Folder" + std::to_string(30001 % 7) + "/" + deep + "\", \"bundle\": \"1\"")},
        {"duplicate address", Replace(good, fmt::format("Folder{}/asset_30001.json", 30001 % 7),
                                      fmt::format("Folder{}/asset_30000.json", 30000 % 7))},
        {"broken member after the lists", Replace(good, "\n  ]\n}\n", "\n  ],\n  \"x\": tru\n}\n")},
        {"bad bundle name", Replace(good, "\"b4001\"", "\"b/4001\"")},
        {"bundle of broken JSON", Replace(good, "\"b4001\"", "\"b4001")},
        {"bundle size of the wrong type", Replace(good, "\"size\": 4101", "\"size\": \"4101\"")},
        {"duplicate bundle file",
         Replace(good, Sha256::HexOf("4001") + ".bundle", Sha256::HexOf("4000") + ".bundle")},
    };
    const auto key = PrivateKey::Generate();
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::string single = ErrorOf([&] { Manifest::Parse(bytes); });
        const std::string split =
            ErrorOf([&] { LoadAdmitted(bytes, key.Sign(bytes), key.Public(), "Big", "2.0.0"); });
        EXPECT_NE(single, "(no error)");
        EXPECT_EQ(split, "Failed to load manifest 'Big_2.0.0.manifest': " + single);
    }
}

// Guards against the checks that run beside one another on a long manifest
// reporting whichever fault one of them met first: with several, the one the
// one-thread order meets first (bundles, then assets, then duplicate
// addresses), wherever in its list each lies.
TEST(ManifestLoad, LongManifestReportsTheFaultOfTheEarliestCheck) {
    const std::string good = LongManifest();
    const std::string badBundle = Replace(good, "\"b4999\"", "\"b/4999\"");
    const std::string badAsset = fmt::format("Folder{}/asset_{}.json", 3 % 7, 3);
    const std::string duplicate = fmt::format("Folder{}/asset_{}.json", 1 % 7, 1);
    const std::string bundleError = "bundle 4999: bundle name 'b/4999' contains a path separator";
    const std::string assetError = "asset 39998: address '../x' has a '..' segment";
    const std::vector<std::tuple<const char*, std::string, std::string>> cases = {
        {"bundle and asset",
         Replace(badBundle, fmt::format("Folder{}/asset_39998.json", 39998 % 7), "../x"),
         bundleError},
        {"asset and duplicate address",
         Replace(Replace(good, fmt::format("Folder{}/asset_39998.json", 39998 % 7), "../x"),
                 badAsset, duplicate),
         assetError},
        {"bundle and duplicate address", Replace(badBundle, badAsset, duplicate), bundleError},
    };
    for (const auto& [name, bytes, error] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ErrorOf([&] { Manifest::Parse(bytes); }), error);
    }
}

// Guards against a parser readied ahead (as the start-up read does while it
// checks the signature) that parses otherwise than a fresh one: readied for
// fewer bytes than the manifest, for as many, for more, or used twice.
TEST(ManifestLoad, ReadiedParserParsesLikeAFreshOne) {
    const std::string good = LongManifest();
    const std::string broken = Replace(good, "asset_30001.json\"", "asset_30001.json");
    const std::string brokenError =
        ErrorOf([&] { Manifest::ParseExpected(broken, "Big", "2.0.0"); });
    ASSERT_NE(brokenError, "(no error)");
    for (const size_t readiedFor : {size_t{0}, good.size() / 2, good.size(), good.size() * 2}) {
        SCOPED_TRACE(readiedFor);
        ManifestParser parser;
        parser.Prepare(readiedFor);
        EXPECT_EQ(ErrorOf([&] { Manifest::ParseExpected(broken, "Big", "2.0.0", 0, &parser); }),
                  brokenError);
        EXPECT_EQ(Manifest::ParseExpected(good, "Big", "2.0.0", 0, &parser).Serialize(), good);
        EXPECT_EQ(Manifest::ParseExpected(good, "Big", "2.0.0", 0, &parser).Serialize(), good);
    }
}

// Guards the start-up read of a long cached manifest, which reads the file in
// parts on several threads: what is verified and parsed must be the file's
// bytes, whole and in order.
TEST(ManifestLoad, LongCachedManifestIsReadWholeBeforeItIsVerified) {
    manna::testing::TempDir dir;
    const std::string bytes = LongManifest(2 * kAssets);
    ASSERT_GE(bytes.size(), 8u << 20);  // read in four parts
    const auto key = PrivateKey::Generate();
    const std::string file = ManifestFileName("Big", "2.0.0");
    {
        Cache cache(dir.path());
        cache.StoreManifest(file, bytes);
        cache.StoreManifest(SignatureFileName("Big", "2.0.0"), key.Sign(bytes));
        cache.SaveActive({"2.0.0", file});
    }
    const auto opened = CachedPackage::Open(
        dir.path(), "Big", key.Public(), static_cast<int64_t>(manna::engine::WallClockSeconds()));
    ASSERT_TRUE(opened.cache) << opened.error;
    ASSERT_TRUE(opened.manifest) << opened.warning;
    EXPECT_EQ(opened.manifest->Serialize(), bytes);
}

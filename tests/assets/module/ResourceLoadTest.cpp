// Asset loads: the callback pair with its duration, the awaitable and
// single-callback forms, sync loads, references and release, templates,
// built-in resources, and bundles that fail verification.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "assets/fixtures/ResourceFixture.h"
#include "platform/assets/cache/Cache.h"
#include "platform/assets/format/AddressIndex.h"
#include "platform/assets/format/BundleReader.h"
#include "platform/assets/format/Manifest.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/format/Sha256.h"
#include "platform/tasks/Task.h"

using namespace manna;
namespace mt = manna::testing;
using assets::AssetType;
using assets::OperationStatus;
using assets::PlayMode;
using mt::ResourceFixture;
namespace fs = std::filesystem;

namespace {

// An offline module over the packed sample package.
class ResourceLoads : public ::testing::Test {
protected:
    void SetUp() override {
        packed = f.PackVersion("1.0.0");
        m = &f.Make(PlayMode::OfflinePlayMode);
        f.InitOrFail();
    }
    ResourceFixture f;
    assets::PackResult packed;
    assets::ResourceModule* m = nullptr;
};

tasks::Task<void> AwaitLoad(assets::ResourceModule& m, std::string address, assets::AssetPtr& out,
                            bool& done) {
    out = co_await m.LoadAssetAsync(address, AssetType::TextAsset);
    done = true;
}

}  // namespace

// Success must name the address (not the asset's own name) and carry a
// duration; failures carry status Failed and the reason.
TEST_F(ResourceLoads, CallbackPairReportsSuccessWithDurationOrFailureWithReason) {
    auto ok = mt::LoadWithCallbacks(f, "Config/levels.json");
    ASSERT_TRUE(ok.asset) << ok.error;
    EXPECT_EQ(ok.assetName, "Config/levels.json");
    EXPECT_EQ(ok.asset->name(), "levels.json");
    EXPECT_GE(ok.duration, 0.0f);
    EXPECT_EQ(ok.asset->kind(), assets::AssetKind::Text);

    struct Case {
        const char* address;
        AssetType type;
        const char* reason;
    } cases[] = {
        {"Config/none.json", AssetType::Object,
         "Failed to load asset 'Config/none.json': package 'DefaultPackage' has no asset with this "
         "address"},
        {"Config/levels.json", AssetType::SceneTemplate,
         "Failed to load asset 'Config/levels.json': it is a 'text' asset, not a SceneTemplate"},
        {"../etc/passwd", AssetType::Object,
         "Failed to load asset '../etc/passwd': package 'DefaultPackage' has no asset with this "
         "address"},
    };
    for (const auto& c : cases) {
        auto out = mt::LoadWithCallbacks(f, c.address, c.type);
        EXPECT_FALSE(out.asset) << c.address;
        EXPECT_EQ(out.status, OperationStatus::Failed) << c.address;
        EXPECT_EQ(out.error, c.reason);
        EXPECT_EQ(out.assetName, c.address);
    }
}

// The awaitable form yields the asset, or null for a failed load, in a task
// resumed on the main thread.
TEST_F(ResourceLoads, AwaitableAndSingleCallbackFormsYieldAssetOrNull) {
    assets::AssetPtr got;
    bool done = false;
    f.engine.scheduler().Spawn(AwaitLoad(*m, "Code/GameLogic.dll", got, done));
    ASSERT_TRUE(f.StepUntil([&] { return done; }));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes(), mt::ReadFile(f.Content() / "Code/GameLogic.dll"));
    EXPECT_TRUE(got->fromVerifiedBundle());

    done = false;
    f.engine.scheduler().Spawn(AwaitLoad(*m, "Code/Missing.dll", got, done));
    ASSERT_TRUE(f.StepUntil([&] { return done; }));
    EXPECT_FALSE(got);

    int calls = 0;
    assets::AssetPtr viaCallback = got;
    m->LoadAssetAsync("Config/quiz.json", [&](assets::AssetPtr a) {
        ++calls;
        viaCallback = std::move(a);
    });
    ASSERT_TRUE(f.StepUntil([&] { return calls > 0; }));
    ASSERT_TRUE(viaCallback);
    EXPECT_EQ(viaCallback->text(), R"({"questions": 12})");
}

// Each load takes a reference on the one cached asset; releases give them
// back and the last one drops it; a stray release changes nothing.
TEST_F(ResourceLoads, ReferencesAreCountedAndReleased) {
    auto a = m->LoadAssetSync("Config/levels.json");
    auto b = mt::LoadWithCallbacks(f, "Config/levels.json").asset;
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(m->CachedReferenceCount("Config/levels.json"), 2);
    m->UnloadAsset(a);
    EXPECT_EQ(m->CachedReferenceCount("Config/levels.json"), 1);
    m->UnloadAsset(b);
    EXPECT_EQ(m->CachedReferenceCount("Config/levels.json"), 0);
    m->UnloadAsset(b);
    m->UnloadAsset(nullptr);
    EXPECT_EQ(m->CachedReferenceCount("Config/levels.json"), 0);
    auto fresh = m->LoadAssetSync("Config/levels.json");
    EXPECT_NE(fresh.get(), a.get());
    EXPECT_EQ(m->CachedReferenceCount("Config/levels.json"), 1);
}

// Sync loads remember where each asset lies in its bundle: every asset, loaded
// again after its release and after its neighbours, must still get its own
// bytes, never another entry's.
TEST_F(ResourceLoads, RepeatedSyncLoadsServeEachAssetItsOwnBytes) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& file : fs::recursive_directory_iterator(f.Content())) {
        const std::string address = fs::relative(file.path(), f.Content()).generic_string();
        if (!file.is_regular_file() || address == "package.json")
            continue;
        files.emplace_back(address, mt::ReadFile(file.path()));
    }
    ASSERT_GE(files.size(), 2u);
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [address, bytes] : files) {
            auto asset = m->LoadAssetSync(address);
            ASSERT_TRUE(asset) << address;
            EXPECT_EQ(asset->bytes(), bytes) << address << " pass " << pass;
            m->UnloadAsset(asset);
        }
    }
}

// Sync loads: null for an unknown address, an error for one that cannot be served.
TEST_F(ResourceLoads, SyncLoadReturnsNullForUnknownAndThrowsForUnservable) {
    EXPECT_EQ(m->LoadAssetSync("No/such.json"), nullptr);
    EXPECT_THROW(m->LoadAssetSync("Config/levels.json", AssetType::Font), assets::ResourceError);
    EXPECT_THROW(m->LoadAssetSync("Config/levels.json", AssetType::Object, "OtherPackage"),
                 assets::ResourceError);
}

// Tag queries answer the manifest's assets with that tag, in manifest order.
TEST_F(ResourceLoads, TagQueryAnswersInManifestOrder) {
    auto preload = m->GetAssetInfos("PRELOAD");
    ASSERT_EQ(preload.size(), 2u);
    EXPECT_EQ(preload[0].address, "Config/levels.json");
    EXPECT_EQ(preload[1].address, "Config/quiz.json");
    EXPECT_TRUE(m->GetAssetInfos("NOPE").empty());
    ASSERT_TRUE(m->GetAssetInfo("Scenes/Box.scene"));
    EXPECT_EQ(m->GetAssetInfo("Scenes/Box.scene")->kind, assets::AssetKind::SceneTemplate);
}

// Templates instantiate into scene objects and give their reference back; a
// malformed one is an error naming it, and only templates instantiate.
TEST_F(ResourceLoads, TemplatesInstantiateIntoSceneObjects) {
    auto* box = m->InstantiateAsset("Scenes/Box.scene");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->name(), "Box");
    ASSERT_EQ(box->children().size(), 1u);
    EXPECT_EQ(box->children()[0]->name(), "Lid");
    EXPECT_EQ(m->CachedReferenceCount("Scenes/Box.scene"), 0);
    EXPECT_EQ(m->InstantiateAsset("Scenes/None.scene"), nullptr);
    EXPECT_THROW(m->InstantiateAsset("Config/levels.json"), assets::ResourceError);

    { std::ofstream(f.Content() / "Scenes/Broken.scene") << "{\"name\": "; }
    auto& editor = f.Make(PlayMode::EditorSimulateMode);
    f.InitOrFail();
    try {
        editor.InstantiateAsset("Scenes/Broken.scene");
        FAIL() << "a malformed template must not instantiate";
    } catch (const assets::ResourceError& e) {
        EXPECT_NE(
            std::string(e.what()).find("Failed to instantiate 'Scenes/Broken.scene': malformed"),
            std::string::npos)
            << e.what();
    }
}

// Built-in resources load by path without extension, and never from outside
// the resources folder.
TEST(ResourceBuiltin, LoadsByPathWithoutExtensionInsideTheFolder) {
    mt::TempDir temp;
    temp.Write("secret.txt", "outside");
    fs::create_directories(temp.path() / "builtin/UI/Font");
    temp.Write("builtin/UI/Font/CALIBRI.ttf", "font bytes");
    temp.Write("builtin/UI/Att/Att_fui.bytes", "ui bytes");
    engine::EngineParams ep;
    ep.resourcesFolder = (temp.path() / "builtin").string();
    engine::Engine engine(ep);
    using M = assets::ResourceModule;
    auto font = M::LoadBuiltinResource(engine, "UI/Font/CALIBRI", AssetType::Font);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->bytes(), "font bytes");
    EXPECT_FALSE(font->fromVerifiedBundle());
    ASSERT_TRUE(M::LoadBuiltinResource(engine, "UI/Att/Att_fui"));
    EXPECT_FALSE(M::LoadBuiltinResource(engine, "UI/Att/Att_fui", AssetType::Font));
    EXPECT_FALSE(M::LoadBuiltinResource(engine, "UI/Font/ARIAL"));
    EXPECT_FALSE(M::LoadBuiltinResource(engine, "../secret"));
    EXPECT_FALSE(M::LoadBuiltinResource(engine, (temp.path() / "secret").string()));
}

// A cached bundle that no longer matches its hash is never served, by any
// form of load; it leaves the cache, so the next downloader fetches it again
// rather than counting it present and failing on it at every boot.
TEST(ResourceVerification, CorruptedCachedBundleIsNeverServedAndIsFetchedAgain) {
    ResourceFixture f;
    f.PackVersion("1.0.0");
    f.Serve();
    auto& m = f.Make(PlayMode::HostPlayMode);
    f.InitOrFail();
    auto manifest = m.UpdatePackageManifest("1.0.0", true, 5);
    ASSERT_TRUE(f.StepUntil([&] { return manifest.IsDone(); }));
    auto downloader = m.CreateResourceDownloader();
    downloader.BeginDownload();
    ASSERT_TRUE(f.StepUntil([&] { return downloader.IsDone(); }));
    ASSERT_EQ(downloader.status(), OperationStatus::Succeeded) << downloader.error();
    f.Drop();

    // The bundle holding the module, found by its contents.
    fs::path bundleFile;
    for (const auto& e :
         fs::directory_iterator(f.CacheFolder() / ResourceFixture::kPackage / "bundles"))
        if (mt::ReadFile(e.path()).find("fake module") != std::string::npos)
            bundleFile = e.path();
    ASSERT_FALSE(bundleFile.empty());
    mt::FlipByte(bundleFile, fs::file_size(bundleFile) - 3);

    // The next run checks its cached bundles from the moment its manifest is
    // active, finds this one and removes it: no load serves it, first or later.
    auto& again = f.Make(PlayMode::HostPlayMode);
    f.InitOrFail();
    ASSERT_TRUE(again.GetAssetInfo("Code/GameLogic.dll"));
    ASSERT_TRUE(f.StepUntil([&] { return !fs::exists(bundleFile); }, 10));
    mt::LoadOutcome out;
    for (int attempt = 0; attempt < 2; ++attempt) {
        out = mt::LoadWithCallbacks(f, "Code/GameLogic.dll");
        EXPECT_FALSE(out.asset);
        EXPECT_NE(out.error.find("is not downloaded"), std::string::npos) << out.error;
        EXPECT_THROW(again.LoadAssetSync("Code/GameLogic.dll"), assets::ResourceError);
    }
    // Other bundles still serve.
    EXPECT_TRUE(again.LoadAssetSync("Config/levels.json"));

    auto refetch = again.CreateResourceDownloader();
    EXPECT_EQ(refetch.totalDownloadCount(), 1);
    refetch.BeginDownload();
    ASSERT_TRUE(f.StepUntil([&] { return refetch.IsDone(); }));
    ASSERT_EQ(refetch.status(), OperationStatus::Succeeded) << refetch.error();
    const auto module = again.LoadAssetSync("Code/GameLogic.dll");
    ASSERT_TRUE(module);
    EXPECT_TRUE(module->fromVerifiedBundle());
    EXPECT_NE(std::string(module->text()).find("fake module"), std::string::npos);
}

// Module bytes that change on disk after their bundle was opened and verified
// must not be served: each load checks the buffer it read against the
// manifest's hash of that asset, by the asynchronous and the synchronous path
// alike, and a synchronous load of an asset loaded before (whose place in its
// bundle is remembered) as well as a first one.
TEST(ResourceVerification, BytesChangedAfterTheBundleWasVerifiedAreNeverServed) {
    ResourceFixture f;
    std::ofstream(f.Content() / "package.json") << R"({"bundles": [
        {"name": "code", "include": ["Code/GameLogic.dll"]},
        {"name": "other", "include": ["Code/Other.dll"]}]})";
    std::ofstream(f.Content() / "Code/Other.dll", std::ios::binary) << "\x7f"
                                                                       "ELF other module";
    const auto packed = f.PackVersion("1.0.0");
    auto& m = f.Make(PlayMode::OfflinePlayMode);
    f.InitOrFail();  // opens and verifies every bundle
    m.UnloadAsset(m.LoadAssetSync("Code/Other.dll"));
    for (size_t i = 0; i < 2; ++i) {
        const fs::path file = packed.packageFolder / packed.bundleFiles[i];
        mt::FlipByte(file, assets::BundleReader::Open(file)->Entries()[0].offset + 5);
    }

    const auto out = mt::LoadWithCallbacks(f, "Code/GameLogic.dll");
    EXPECT_FALSE(out.asset);
    EXPECT_NE(out.error.find("do not match the manifest's SHA-256"), std::string::npos)
        << out.error;
    try {
        m.LoadAssetSync("Code/Other.dll");
        ADD_FAILURE() << "served";
    } catch (const assets::ResourceError& e) {
        EXPECT_NE(std::string(e.what()).find("do not match the manifest's SHA-256"),
                  std::string::npos)
            << e.what();
    }
}

// Web mode: a bundle the server corrupts is refused, and loads of it fail
// every time instead of serving the bytes.
TEST(ResourceVerification, WebModeRefusesACorruptedServedBundle) {
    ResourceFixture f;
    auto packed = f.PackVersion("1.0.0");
    f.Serve();
    auto& m = f.Make(PlayMode::WebPlayMode);
    f.InitOrFail();
    auto manifest = m.UpdatePackageManifest("1.0.0", true, 5);
    ASSERT_TRUE(f.StepUntil([&] { return manifest.IsDone(); }));
    ASSERT_EQ(manifest.status(), OperationStatus::Succeeded) << manifest.error();
    mt::FlipByte(packed.packageFolder / packed.bundleFiles[1], 50);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto out = mt::LoadWithCallbacks(f, "Config/levels.json");
        EXPECT_FALSE(out.asset);
        EXPECT_NE(out.error.find("does not match its SHA-256"), std::string::npos) << out.error;
    }
}

// A signed manifest whose bundle matches its hash but is no bundle archive
// (a packer fault, say) must fail with a clear error, never crash or serve.
TEST(ResourceVerification, MalformedBundleWithMatchingHashIsRefused) {
    mt::ResourceFixture f;
    const std::string junk = "MANNABDL not really a bundle";
    assets::BundleInfo bundle{"junk", assets::BundleFileName(assets::Sha256::HexOf(junk)),
                              static_cast<int64_t>(junk.size()), assets::Sha256::HexOf(junk)};
    assets::AssetInfo asset;
    asset.address = "Config/levels.json";
    asset.kind = assets::AssetKind::Text;
    auto manifest =
        assets::Manifest::Build(mt::ResourceFixture::kPackage, "1.0.0", {bundle}, {asset});
    const fs::path folder = f.PackageFolder();
    fs::create_directories(folder);
    const std::string bytes = manifest.Serialize();
    std::ofstream(folder / bundle.file, std::ios::binary) << junk;
    std::ofstream(folder / assets::ManifestFileName(mt::ResourceFixture::kPackage, "1.0.0"),
                  std::ios::binary)
        << bytes;
    std::ofstream(folder / assets::SignatureFileName(mt::ResourceFixture::kPackage, "1.0.0"),
                  std::ios::binary)
        << f.key.Sign(bytes);
    std::ofstream(folder / assets::VersionFileName(mt::ResourceFixture::kPackage))
        << assets::VersionFileText("1.0.0");
    auto& m = f.Make(PlayMode::OfflinePlayMode);
    auto op = m.InitPackage();
    ASSERT_TRUE(f.StepUntil([&] { return op.IsDone(); }));
    EXPECT_EQ(op.status(), OperationStatus::Failed);
    EXPECT_NE(op.error().find("is malformed"), std::string::npos) << op.error();
}

namespace {

// Addresses "Config/c<N>.json" in pairs whose hashes share the fingerprint the
// manifest's address slots keep (found by the birthday bound: a million names
// give a hundred pairs).
std::vector<std::pair<std::string, std::string>> FingerprintPairs() {
    const auto name = [](int n) { return "Config/c" + std::to_string(n) + ".json"; };
    std::vector<std::pair<uint32_t, int>> prints;
    for (int n = 0; n < 1000000; ++n)
        prints.emplace_back(assets::AddressIndex::Fingerprint(assets::AddressIndex::Hash(name(n))),
                            n);
    std::sort(prints.begin(), prints.end());
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 1; i < prints.size(); ++i)
        if (prints[i].first == prints[i - 1].first)
            pairs.emplace_back(name(prints[i - 1].second), name(prints[i].second));
    return pairs;
}

// How far from the first slot of `address`'s search the slot of `other` lies.
size_t SlotsFrom(const assets::AddressIndex& lookup, const std::string& address,
                 const std::string& other) {
    size_t slot = 0;
    lookup.Find(other, assets::AddressIndex::Hash(other), &slot);
    return (slot - lookup.FirstSlot(assets::AddressIndex::Hash(address))) &
           (lookup.SlotCount() - 1);
}

}  // namespace

// A sync load takes the record kept by slot whose fingerprint matches its
// address's and reads those bytes before it confirms the address in the
// manifest's slot: where two addresses share a fingerprint and a first slot,
// each must still get its own bytes, and an address not in the manifest
// whose search meets another's record, none.
TEST(ResourceSyncLoads, AddressesSharingAFingerprintGetTheirOwnBytes) {
    const auto pairs = FingerprintPairs();
    // The package's table has 16 slots (five assets); which of a pair lies
    // first depends on the packed order, so the slots are read back.
    const auto home = [](const std::string& address) {
        return assets::AddressIndex::Hash(address) & 15;
    };
    ResourceFixture f;
    std::string first, second, present, absent;
    for (const auto& a : pairs) {
        for (const auto& b : pairs) {
            if (home(a.first) != home(a.second) || ((home(b.first) - home(b.second)) & 15) >= 4 ||
                a.second == b.first || b.second == a.first || &a == &b || !first.empty())
                continue;
            fs::remove_all(f.Content() / "Config");
            fs::remove_all(f.ServerRoot());
            fs::create_directories(f.Content() / "Config");
            for (const auto& address : {a.first, a.second, b.first})
                std::ofstream(f.Content() / address, std::ios::binary) << "bytes of " << address;
            const auto packed = f.PackVersion("1.0.0");
            const auto manifest =
                assets::Manifest::Parse(mt::ReadFile(packed.packageFolder / packed.manifestFile));
            const auto& lookup = manifest.AddressLookup();
            if (lookup.SlotCount() != 16 || SlotsFrom(lookup, b.second, b.first) >= 4)
                continue;
            const bool firstLiesFirst =
                SlotsFrom(lookup, a.first, a.first) < SlotsFrom(lookup, a.first, a.second);
            first = firstLiesFirst ? a.first : a.second;
            second = firstLiesFirst ? a.second : a.first;
            present = b.first;
            absent = b.second;
        }
    }
    ASSERT_FALSE(first.empty()) << "no fitting pairs among " << pairs.size();
    auto& m = f.Make(PlayMode::OfflinePlayMode);
    f.InitOrFail();
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& address : {first, second, present}) {
            auto asset = m.LoadAssetSync(address);
            ASSERT_TRUE(asset) << address;
            EXPECT_EQ(asset->bytes(), "bytes of " + address) << "pass " << pass;
            m.UnloadAsset(asset);
        }
        EXPECT_FALSE(m.LoadAssetSync(absent)) << absent;
    }
}

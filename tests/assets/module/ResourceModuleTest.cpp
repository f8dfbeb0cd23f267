// The resource module's settings, package initialisation in every play mode,
// version and manifest requests against a loopback server, and the downloader.

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <functional>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "assets/fixtures/ResourceFixture.h"
#include "platform/assets/cache/Cache.h"
#include "platform/assets/format/Manifest.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/engine/Clock.h"
#include "platform/framework/Log.h"
#include "platform/framework/Settings.h"
#include "support/FaultServer.h"

using namespace manna;
namespace mt = manna::testing;
using assets::OperationStatus;
using assets::PlayMode;
using mt::ResourceFixture;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPkg = ResourceFixture::kPackage;

template <typename Op>
void Await(ResourceFixture& f, const Op& op) {
    ASSERT_TRUE(f.StepUntil([&] { return op.IsDone(); })) << "operation never finished";
}

// Updates to the version's manifest and requires success.
void UpdateOrFail(ResourceFixture& f, assets::ResourceModule& m, const std::string& version,
                  bool autoSave) {
    auto manifest = m.UpdatePackageManifest(version, autoSave, 5);
    Await(f, manifest);
    ASSERT_EQ(manifest.status(), OperationStatus::Succeeded) << manifest.error();
}

// How most tests start: the version packed and served, a module made for the
// mode (its parameters changed by `adjust` first) and the default package
// initialised.
using AdjustParams = std::function<void(assets::ResourceModuleParams&)>;
assets::ResourceModule& Started(ResourceFixture& f, PlayMode mode, const AdjustParams& adjust = {},
                                const std::string& version = "1.0.0") {
    f.PackVersion(version);
    f.Serve();
    auto params = f.Params(mode);
    if (adjust)
        adjust(params);
    auto& m = f.Make(std::move(params));
    f.InitOrFail();
    return m;
}

// The same, then the version's manifest updated and saved, which must succeed
// (a test goes on only without a fatal failure).
assets::ResourceModule& Updated(ResourceFixture& f, PlayMode mode, const AdjustParams& adjust = {},
                                const std::string& version = "1.0.0") {
    auto& m = Started(f, mode, adjust, version);
    UpdateOrFail(f, m, version, true);
    return m;
}

// Packs and serves the version, and leaves it the cache's saved version
// (the module that saved it is gone).
void SaveVersionInTheCache(ResourceFixture& f, const std::string& version) {
    Updated(f, PlayMode::HostPlayMode, {}, version);
    f.Drop();
}

std::string ManifestName(const std::string& version) {
    return assets::ManifestFileName(kPkg, version);
}

}  // namespace

// Settings must map to the module's parameters with their documented defaults,
// and refuse out-of-range values naming the key.
TEST(ResourceSettings, ReadsKeysWithDefaultsAndRefusesBadValues) {
    engine::EngineParams ep;
    ep.platform = engine::RuntimePlatform::LinuxEditor;
    engine::Engine engine(ep);
    auto s = framework::Settings::Parse(R"({"resource": {"playMode": 0, "hostServerURL": "http://h",
        "cacheFolder": "c", "downloader": {"maxConcurrent": 4}}})",
                                        "/tmp/x/manna.json");
    auto p = assets::ResourceModule::ParamsFromSettings(s, engine);
    EXPECT_EQ(p.playMode, PlayMode::EditorSimulateMode);
    EXPECT_EQ(p.packageName, "DefaultPackage");
    EXPECT_EQ(p.hostServerURL, "http://h");
    EXPECT_EQ(p.cacheFolder, "/tmp/x/c");
    EXPECT_EQ(p.downloader.maxConcurrent, 4);
    EXPECT_EQ(p.downloader.retry, 3);
    EXPECT_EQ(p.downloader.timeoutSeconds, 60);
    EXPECT_FALSE(p.updatableWhilePlaying);

    for (const char* bad :
         {R"({"resource": {"playMode": 4}})", R"({"resource": {"playMode": "2"}})",
          R"({"resource": {"downloader": {"maxConcurrent": 0}}})",
          R"({"resource": {"packageName": ""}})"}) {
        auto settings = framework::Settings::Parse(bad, "bad.json");
        EXPECT_THROW(assets::ResourceModule::ParamsFromSettings(settings, engine),
                     framework::SettingsError)
            << bad;
    }
}

// A device never reports editor simulation: a configured 0 runs offline there.
TEST(ResourceSettings, DeviceReportsEditorSimulationAsOffline) {
    engine::Engine engine;  // Android by default
    auto s = framework::Settings::Parse(R"({"resource": {"playMode": 0}})", "s.json");
    auto module = assets::ResourceModule::CreateFromSettings(s, engine);
    EXPECT_EQ(module->playMode(), PlayMode::OfflinePlayMode);
    EXPECT_EQ(assets::ResourceModule::Current(), module.get());
    module.reset();
    EXPECT_EQ(assets::ResourceModule::Current(), nullptr);
}

// The runtime's start-up must leave a current module that survives scene
// changes and ends with the engine, not after it.
TEST(ResourceSettings, StartedModuleLivesAsLongAsTheEngine) {
    auto settings = framework::Settings::Parse(R"({"resource": {"playMode": 1}})", "s.json");
    auto engine = std::make_unique<engine::Engine>();
    auto& module = assets::ResourceModule::StartFromSettings(settings, *engine);
    EXPECT_EQ(assets::ResourceModule::Current(), &module);
    engine->LoadScene("Other");
    engine->Step(0.1f);
    EXPECT_EQ(assets::ResourceModule::Current(), &module);
    engine.reset();
    EXPECT_EQ(assets::ResourceModule::Current(), nullptr);
}

// A redirection written into the settings after creation must be the host the
// next request goes to.
TEST(ResourceSettings, HostRedirectionInSettingsIsUsedByTheNextRequest) {
    ResourceFixture f;
    f.PackVersion("1.0.0");
    const std::string url = f.Serve();
    auto settings = framework::Settings::Parse(R"({"resource": {"playMode": 3,
        "hostServerURL": "http://127.0.0.1:1"}})",
                                               "s.json");
    settings.Set("resource.publicKey", f.key.Public().Hex());
    auto& m = f.Make(assets::ResourceModule::ParamsFromSettings(settings, f.engine));
    f.InitOrFail();
    settings.Set("resource.hostServerURL", url);
    auto op = m.RequestPackageVersion(false, 5);
    Await(f, op);
    EXPECT_EQ(op.status(), OperationStatus::Succeeded) << op.error();
    EXPECT_EQ(op.packageVersion(), "1.0.0");
}

// A publisher has the hex keygen prints, the .pub file it writes, and that
// file's text pasted into one settings line: each must verify the package,
// and a key in no form must say which forms work.
TEST(ResourceSettings, PublicKeyInEachFormKeygenGives) {
    ResourceFixture f;
    f.PackVersion("1.0.0");
    const std::string pem = f.key.Public().Pem();
    std::string oneLine = pem;
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    const fs::path pub = f.CacheFolder().parent_path() / "signing.pub";
    std::ofstream(pub) << pem;
    const std::vector<std::pair<std::string, std::string>> forms = {
        {"resource.publicKey", f.key.Public().Hex()},
        {"resource.publicKey", pem},
        {"resource.publicKey", oneLine},
        {"resource.publicKeyFile", pub.string()},
    };
    for (const auto& [key, value] : forms) {
        framework::Settings settings;
        settings.Set(key, value);
        auto params = f.Params(PlayMode::OfflinePlayMode);
        params.publicKey = assets::ResourceModule::ParamsFromSettings(settings, f.engine).publicKey;
        f.Make(params);
        f.InitOrFail();
    }
    auto params = f.Params(PlayMode::OfflinePlayMode);
    params.publicKey = "-----BEGIN PUBLIC KEY----- nonsense";
    auto init = f.Make(params).InitPackage();
    Await(f, init);
    EXPECT_NE(init.error().find("it takes the 64 hex digits `manna keygen` prints, or the PEM "
                                "text of its .pub file, or set resource.publicKeyFile"),
              std::string::npos)
        << init.error();
    framework::Settings both;
    both.Set("resource.publicKey", f.key.Public().Hex());
    both.Set("resource.publicKeyFile", pub.string());
    EXPECT_THROW(assets::ResourceModule::ParamsFromSettings(both, f.engine),
                 framework::SettingsError);
}

// Editor simulation reads the content folder: tags and versions come from it,
// and the downloader has nothing to do.
TEST(ResourcePlayModes, EditorSimulationReadsTheContentFolder) {
    ResourceFixture f;
    auto& m = f.Make(PlayMode::EditorSimulateMode);
    f.InitOrFail();
    auto tagged = m.GetAssetInfos("PRELOAD");
    ASSERT_EQ(tagged.size(), 2u);
    EXPECT_EQ(tagged[0].address, "Config/levels.json");
    EXPECT_EQ(tagged[1].address, "Config/quiz.json");
    auto asset = m.LoadAssetSync("Code/GameLogic.dll", assets::AssetType::TextAsset);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->bytes(), mt::ReadFile(f.Content() / "Code/GameLogic.dll"));
    EXPECT_EQ(asset->name(), "GameLogic.dll");
    EXPECT_TRUE(asset->fromVerifiedBundle());
    auto downloader = m.CreateResourceDownloader();
    EXPECT_EQ(downloader.totalDownloadCount(), 0);
    downloader.BeginDownload();
    EXPECT_EQ(downloader.status(), OperationStatus::Succeeded);
}

// Offline mode verifies the built-in package before use and then serves it.
TEST(ResourcePlayModes, OfflineServesTheVerifiedBuiltinPackage) {
    ResourceFixture f;
    f.PackVersion("1.0.0");
    auto& m = f.Make(PlayMode::OfflinePlayMode);
    f.InitOrFail();
    EXPECT_EQ(m.GetPackageVersion(), "1.0.0");
    EXPECT_EQ(m.packageVersion(), "1.0.0");
    EXPECT_EQ(m.GetAssetInfos("PRELOAD").size(), 2u);
    auto asset = m.LoadAssetSync("Config/levels.json");
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->text(), R"({"levels": [1, 2, 3]})");
    EXPECT_TRUE(asset->fromVerifiedBundle());
}

// Offline initialisation must fail with its own text, and serve nothing, when
// the built-in package is tampered with, signed by another key or absent.
TEST(ResourcePlayModes, OfflineRefusesABadBuiltinPackage) {
    struct Case {
        const char* what;
        std::function<void(ResourceFixture&, const assets::PackResult&)> spoil;
        std::string expected;
    } cases[] = {
        {"bundle byte flipped",
         [](ResourceFixture& f, const assets::PackResult& r) {
             mt::FlipByte(r.packageFolder / r.bundleFiles[1], 40);
         },
         "does not match its SHA-256"},
        {"bundle removed",
         [](ResourceFixture& f, const assets::PackResult& r) {
             fs::remove(r.packageFolder / r.bundleFiles[0]);
         },
         "is missing"},
        {"other signing key",
         [](ResourceFixture& f, const assets::PackResult&) {
             f.key = assets::PrivateKey::Generate();
         },
         "Failed to load manifest 'DefaultPackage_1.0.0.manifest': signature does not match"},
        {"no built-in package",
         [](ResourceFixture& f, const assets::PackResult& r) { fs::remove_all(r.packageFolder); },
         "Failed to initialise package 'DefaultPackage': version file"},
    };
    for (const auto& c : cases) {
        ResourceFixture f;
        auto packed = f.PackVersion("1.0.0");
        c.spoil(f, packed);
        auto& m = f.Make(PlayMode::OfflinePlayMode);
        auto op = m.InitPackage();
        Await(f, op);
        EXPECT_EQ(op.status(), OperationStatus::Failed) << c.what;
        EXPECT_NE(op.error().find(c.expected), std::string::npos) << c.what << ": " << op.error();
        EXPECT_THROW(m.LoadAssetSync("Config/levels.json"), assets::ResourceError) << c.what;
    }
}

// A failed initialisation may be tried again once the cause is gone; a
// succeeded one is not redone.
TEST(ResourcePlayModes, FailedInitialisationCanBeRetried) {
    mt::ResourceFixture f;
    auto& m = f.Make(PlayMode::OfflinePlayMode);
    auto first = m.InitPackage();
    Await(f, first);
    ASSERT_EQ(first.status(), OperationStatus::Failed);
    f.PackVersion("1.0.0");
    auto second = m.InitPackage();
    Await(f, second);
    EXPECT_EQ(second.status(), OperationStatus::Succeeded) << second.error();
    EXPECT_TRUE(m.InitPackage().IsDone()) << "a succeeded initialisation is handed back as it is";
}

// Host mode end to end: version, manifest, download into the cache, loads;
// a second run on the same cache starts from the saved version and finds
// nothing to download.
TEST(ResourcePlayModes, HostDownloadsIntoTheCacheAndRestartsFromIt) {
    ResourceFixture f;
    f.PackVersion("1.0.0");
    f.Serve();
    {
        auto& m = f.Make(PlayMode::HostPlayMode);
        f.InitOrFail();
        EXPECT_EQ(m.GetPackageVersion(), "");
        auto version = m.RequestPackageVersion(false, 5);
        Await(f, version);
        ASSERT_EQ(version.status(), OperationStatus::Succeeded) << version.error();
        ASSERT_EQ(version.packageVersion(), "1.0.0");
        m.SetPackageVersion(version.packageVersion());
        auto manifest = m.UpdatePackageManifest(m.packageVersion(), true, 5);
        Await(f, manifest);
        ASSERT_EQ(manifest.status(), OperationStatus::Succeeded) << manifest.error();
        EXPECT_EQ(m.GetPackageVersion(), "1.0.0");

        // Not downloaded yet: the load fails rather than serving anything.
        EXPECT_THROW(m.LoadAssetSync("Config/levels.json"), assets::ResourceError);

        auto downloader = m.CreateResourceDownloader();
        ASSERT_TRUE(m.currentDownloader());
        EXPECT_EQ(downloader.totalDownloadCount(), 3);
        int32_t reports = 0;
        int64_t lastBytes = -1;
        downloader.SetOnDownloadProgressCallback(
            [&](int32_t total, int32_t, int64_t, int64_t bytes) {
                EXPECT_TRUE(f.engine.IsMainThread());
                EXPECT_EQ(total, 3);
                ++reports;
                lastBytes = bytes;
            });
        m.currentDownloader()->BeginDownload();
        Await(f, downloader);
        ASSERT_EQ(downloader.status(), OperationStatus::Succeeded) << downloader.error();
        EXPECT_GT(reports, 0);
        EXPECT_EQ(lastBytes, downloader.totalDownloadBytes());
        EXPECT_FLOAT_EQ(downloader.progress(), 1.0f);
        auto asset = m.LoadAssetSync("Config/quiz.json");
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->text(), R"({"questions": 12})");
    }
    f.Drop();
    auto& again = f.Make(PlayMode::HostPlayMode);
    f.InitOrFail();
    EXPECT_EQ(again.GetPackageVersion(), "1.0.0");
    EXPECT_EQ(again.CreateResourceDownloader().totalDownloadCount(), 0);
    EXPECT_TRUE(again.LoadAssetSync("Code/GameLogic.dll"));
}

// The downloader made off the frame must count what the one made in the frame
// counts and download it, both when made at once from the scan's answer and
// when made on a worker (no scan left: every bundle is checked there); and a
// module torn down while one is being made must not run its completion over
// the freed module.
TEST(ResourcePlayModes, DownloaderMadeOffTheFrameDownloadsAndOutlivesNoModule) {
    ResourceFixture f;
    auto& m = Updated(f, PlayMode::HostPlayMode);
    ASSERT_FALSE(HasFatalFailure());
    const auto download = [&](size_t expected) {
        auto ready = m.PrepareResourceDownloader();
        ASSERT_TRUE(f.StepUntil([&] { return ready.Done(); }));
        auto downloader = ready.Get();
        EXPECT_EQ(downloader.totalDownloadCount(), static_cast<int32_t>(expected));
        ASSERT_TRUE(m.currentDownloader());
        EXPECT_EQ(m.currentDownloader()->totalDownloadCount(), static_cast<int32_t>(expected));
        downloader.BeginDownload();
        Await(f, downloader);
        ASSERT_EQ(downloader.status(), OperationStatus::Succeeded) << downloader.error();
    };
    ASSERT_NO_FATAL_FAILURE(download(3));
    const fs::directory_iterator bundle(f.CacheFolder() / kPkg / "bundles");
    ASSERT_NE(bundle, fs::directory_iterator());
    fs::remove(bundle->path());
    ASSERT_NO_FATAL_FAILURE(download(1));
    EXPECT_TRUE(m.LoadAssetSync("Config/quiz.json"));

    auto pending = m.PrepareResourceDownloader();
    f.Drop();
    f.StepUntil([] { return false; }, 0.2);
    EXPECT_FALSE(pending.Done());
}

// The initialisation prepared at start-up must give what the plain one gives
// (the saved version, the cache), and never be taken by another package.
TEST(ResourcePlayModes, PreparedHostInitGivesTheSavedVersionToItsPackageOnly) {
    ResourceFixture f;
    ASSERT_NO_FATAL_FAILURE(SaveVersionInTheCache(f, "1.0.0"));
    {
        auto& m = f.Make(PlayMode::HostPlayMode);
        m.PrepareInitPackage();
        f.InitOrFail();
        EXPECT_EQ(m.GetPackageVersion(), "1.0.0");
        EXPECT_EQ(m.CreateResourceDownloader().totalDownloadCount(), 3);
    }
    f.Drop();
    auto& m = f.Make(PlayMode::HostPlayMode);
    m.PrepareInitPackage();
    auto other = m.InitPackage("OtherPackage");
    Await(f, other);
    ASSERT_EQ(other.status(), OperationStatus::Succeeded) << other.error();
    EXPECT_EQ(m.GetPackageVersion("OtherPackage"), "");
    f.InitOrFail();
    EXPECT_EQ(m.GetPackageVersion(), "1.0.0");
}

// The start-up open of the cache sweeps bundles/ beside its manifest check:
// the leftover of another process's interrupted bundle store must still be
// gone once the initialisation is done, and a write of this process stays.
TEST(ResourcePlayModes, PreparedHostInitRemovesForeignBundleLeftovers) {
    ResourceFixture f;
    ASSERT_NO_FATAL_FAILURE(SaveVersionInTheCache(f, "1.0.0"));
    const fs::path bundles = f.CacheFolder() / kPkg / "bundles";
    const fs::path foreign = bundles / ".a.bundle.999999999.0.tmp";
    const fs::path ours = bundles / (".b.bundle." + std::to_string(getpid()) + ".7.tmp");
    std::ofstream(foreign) << "half";
    std::ofstream(ours) << "in progress";
    auto& m = f.Make(PlayMode::HostPlayMode);
    m.PrepareInitPackage();
    f.InitOrFail();
    EXPECT_EQ(m.GetPackageVersion(), "1.0.0");
    EXPECT_FALSE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(ours));
}

// A manifest fetched without saving the version must not become the version
// a restart uses until the version is saved.
TEST(ResourcePlayModes, HostKeepsTheSavedVersionUntilSaveIsCalled) {
    ResourceFixture f;
    auto& m = Updated(f, PlayMode::HostPlayMode);
    ASSERT_FALSE(HasFatalFailure());
    f.PackVersion("1.0.1");
    auto second = m.UpdatePackageManifest("1.0.1", false, 5);
    Await(f, second);
    ASSERT_EQ(second.status(), OperationStatus::Succeeded) << second.error();
    EXPECT_EQ(m.GetPackageVersion(), "1.0.1");
    assets::Cache cache(f.CacheFolder() / kPkg);
    EXPECT_EQ(cache.LoadActive()->version, "1.0.0");
    second.SavePackageVersion();
    EXPECT_EQ(cache.LoadActive()->version, "1.0.1");
}

// Web mode keeps nothing on disk: bundles come into memory on first load,
// verified, and the cache folder stays untouched.
TEST(ResourcePlayModes, WebServesFromMemoryWithoutACache) {
    ResourceFixture f;
    auto& m = Started(f, PlayMode::WebPlayMode);
    auto manifest = m.UpdatePackageManifest("1.0.0", true, 5);
    Await(f, manifest);
    ASSERT_EQ(manifest.status(), OperationStatus::Succeeded) << manifest.error();
    manifest.SavePackageVersion();
    EXPECT_EQ(m.CreateResourceDownloader().totalDownloadCount(), 0);
    EXPECT_THROW(m.LoadAssetSync("Config/levels.json"), assets::ResourceError);
    auto outcome = mt::LoadWithCallbacks(f, "Config/levels.json");
    ASSERT_TRUE(outcome.asset) << outcome.error;
    EXPECT_TRUE(outcome.asset->fromVerifiedBundle());
    // The bundle is in memory now, so its other asset loads synchronously.
    EXPECT_TRUE(m.LoadAssetSync("Config/quiz.json"));
    EXPECT_FALSE(fs::exists(f.CacheFolder()));
}

// Version and manifest failures end the operation with a text that says what
// failed, on which file, and why.
TEST(ResourceServerErrors, VersionAndManifestFailuresCarryTheirReason) {
    ResourceFixture f;
    auto& m = Started(f, PlayMode::HostPlayMode);

    auto missingVersion = m.UpdatePackageManifest("9.9.9", true, 5);
    Await(f, missingVersion);
    EXPECT_EQ(missingVersion.status(), OperationStatus::Failed);
    EXPECT_NE(
        missingVersion.error().find("Failed to load manifest '" + ManifestName("9.9.9") + "'"),
        std::string::npos)
        << missingVersion.error();
    EXPECT_NE(missingVersion.error().find("HTTP 404"), std::string::npos) << missingVersion.error();

    // A manifest whose bytes changed after signing.
    auto manifestFile = f.PackageFolder() / ManifestName("1.0.0");
    std::string bytes = mt::ReadFile(manifestFile);
    bytes.replace(bytes.find("PRELOAD"), 7, "PRELOAX");
    { std::ofstream(manifestFile, std::ios::binary) << bytes; }
    auto tampered = m.UpdatePackageManifest("1.0.0", true, 5);
    Await(f, tampered);
    EXPECT_EQ(tampered.error(),
              "Failed to load manifest '" + ManifestName("1.0.0") + "': signature does not match");
    EXPECT_EQ(m.GetPackageVersion(), "") << "a refused manifest must not become active";
    EXPECT_FALSE(assets::Cache(f.CacheFolder() / kPkg).LoadActive());

    // A signed manifest that is not a manifest.
    const std::string junk = "{\"formatVersion\": 1, \"package\": ";
    { std::ofstream(f.PackageFolder() / ManifestName("2.0.0"), std::ios::binary) << junk; }
    {
        std::ofstream(f.PackageFolder() / assets::SignatureFileName(kPkg, "2.0.0"),
                      std::ios::binary)
            << f.key.Sign(junk);
    }
    auto malformed = m.UpdatePackageManifest("2.0.0", true, 5);
    Await(f, malformed);
    EXPECT_EQ(malformed.status(), OperationStatus::Failed);
    EXPECT_NE(malformed.error().find("Failed to load manifest '" + ManifestName("2.0.0") + "': "),
              std::string::npos)
        << malformed.error();
    EXPECT_EQ(m.GetPackageVersion(), "");

    // A malformed version file.
    { std::ofstream(f.PackageFolder() / assets::VersionFileName(kPkg)) << "../up\n"; }
    auto badVersion = m.RequestPackageVersion(true, 5);
    Await(f, badVersion);
    EXPECT_EQ(badVersion.status(), OperationStatus::Failed);
    EXPECT_NE(badVersion.error().find("Failed to request the version of package 'DefaultPackage'"),
              std::string::npos)
        << badVersion.error();
}

// With the main host down, requests go to the fallback host; with both down,
// the error names each.
TEST(ResourceServerErrors, FallbackHostIsTriedAfterTheMainHost) {
    ResourceFixture f;
    f.PackVersion("1.0.0");
    const std::string url = f.Serve();
    auto params = f.Params(PlayMode::HostPlayMode);
    params.hostServerURL = "http://127.0.0.1:1";
    params.fallbackHostServerURL = url;
    auto& m = f.Make(params);
    f.InitOrFail();
    auto ok = m.RequestPackageVersion(false, 5);
    Await(f, ok);
    EXPECT_EQ(ok.status(), OperationStatus::Succeeded) << ok.error();

    f.server->Stop();
    auto down = m.RequestPackageVersion(false, 5);
    Await(f, down);
    EXPECT_EQ(down.status(), OperationStatus::Failed);
    EXPECT_NE(down.error().find("127.0.0.1:1"), std::string::npos) << down.error();
    EXPECT_NE(down.error().find(url), std::string::npos) << down.error();
}

// A stalling server must not hold a request past its timeout, and the
// fallback host shares the one deadline instead of doubling it: the stalling
// main host may use only its share, so the fallback still answers in time;
// with both stalling, the request fails within the one deadline.
TEST(ResourceServerErrors, StallingHostsFailWithinTheOneTimeout) {
    mt::ResourceFixture f;
    manna::testing::FaultServer main;
    manna::testing::FaultServer fallback;
    const std::string path = std::string("/") + kPkg + "/" + assets::VersionFileName(kPkg);
    main.Serve(path, std::string(4096, '1'));
    fallback.Serve(path, "1.0.0\n");
    main.Inject(path, manna::testing::Fault::Stall, -1);
    auto params = f.Params(PlayMode::WebPlayMode);
    params.hostServerURL = main.url();
    params.fallbackHostServerURL = fallback.url();
    auto& m = f.Make(params);
    f.InitOrFail();
    auto started = std::chrono::steady_clock::now();
    auto op = m.RequestPackageVersion(false, 2);
    Await(f, op);
    EXPECT_EQ(op.status(), OperationStatus::Succeeded) << op.error();
    EXPECT_EQ(fallback.RequestCount(path), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));

    fallback.Inject(path, manna::testing::Fault::Stall, -1);
    started = std::chrono::steady_clock::now();
    auto down = m.RequestPackageVersion(false, 2);
    Await(f, down);
    EXPECT_EQ(down.status(), OperationStatus::Failed);
    EXPECT_NE(down.error().find("timed out"), std::string::npos) << down.error();
    EXPECT_NE(down.error().find(fallback.url()), std::string::npos) << down.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
}

// Operations on a package that was never initialised fail instead of acting
// on nothing.
TEST(ResourceServerErrors, OperationsBeforeInitialisationFail) {
    ResourceFixture f;
    auto& m = f.Make(PlayMode::HostPlayMode);
    auto version = m.RequestPackageVersion(false, 5);
    auto manifest = m.UpdatePackageManifest("1.0.0", true, 5);
    Await(f, version);
    Await(f, manifest);
    EXPECT_NE(version.error().find("not initialised"), std::string::npos);
    EXPECT_NE(manifest.error().find("not initialised"), std::string::npos);
    auto noKey = f.Params(PlayMode::HostPlayMode);
    noKey.publicKey.clear();
    auto& m2 = f.Make(noKey);
    auto init = m2.InitPackage();
    Await(f, init);
    EXPECT_EQ(init.error(),
              "Failed to initialise package 'DefaultPackage': no public key is configured "
              "(resource.publicKey or resource.publicKeyFile)");
}

// A failing bundle download ends the downloader with the file's error text
// and leaves nothing unverified in the cache.
TEST(ResourceServerErrors, DownloaderFailsWithTheFailingFilesError) {
    ResourceFixture f;
    auto packed = f.PackVersion("1.0.0");
    f.Serve();
    auto params = f.Params(PlayMode::HostPlayMode);
    params.downloader.retry = 0;
    auto& m = f.Make(params);
    f.InitOrFail();
    UpdateOrFail(f, m, "1.0.0", true);
    mt::FlipByte(packed.packageFolder / packed.bundleFiles[2], 30);
    auto downloader = m.CreateResourceDownloader();
    std::vector<std::string> errorLines;
    framework::Log::SetObserver([&](framework::LogLevel level, const std::string& text) {
        if (level == framework::LogLevel::Error)
            errorLines.push_back(text);
    });
    std::string errorFile;
    downloader.SetOnDownloadErrorCallback(
        [&](const std::string& file, const std::string&) { errorFile = file; });
    downloader.BeginDownload();
    Await(f, downloader);
    EXPECT_EQ(downloader.status(), OperationStatus::Failed);
    EXPECT_FALSE(downloader.error().empty());
    EXPECT_EQ(errorFile, packed.bundleFiles[2]);
    framework::Log::SetObserver({});
    ASSERT_EQ(errorLines.size(), 1u);
    EXPECT_EQ(errorLines[0], downloader.error());
    EXPECT_NE(errorLines[0].find(packed.bundleFiles[2]), std::string::npos) << errorLines[0];
    auto load = mt::LoadWithCallbacks(f, "Scenes/Box.scene");
    EXPECT_EQ(load.status, OperationStatus::Failed);
}

// Updatable while playing: a host-mode load of a bundle the cache lacks
// downloads and verifies it into the cache first; with the setting off it
// fails, as the boot's downloader must have brought the bundle.
TEST(ResourcePlayModes, HostLoadsFetchMissingBundlesOnlyWhenUpdatableWhilePlaying) {
    for (bool updatable : {true, false}) {
        mt::ResourceFixture f;
        auto& m = Updated(f, PlayMode::HostPlayMode,
                          [&](auto& params) { params.updatableWhilePlaying = updatable; });
        ASSERT_FALSE(HasFatalFailure());
        auto out = mt::LoadWithCallbacks(f, "Config/levels.json");
        EXPECT_EQ(static_cast<bool>(out.asset), updatable) << out.error;
        if (!updatable) {
            EXPECT_NE(out.error.find("is not downloaded"), std::string::npos) << out.error;
        }
        // What a downloader would still fetch shows what is in the cache.
        EXPECT_EQ(m.CreateResourceDownloader().totalDownloadCount(), updatable ? 2 : 3);
    }
}

namespace {

// A host module with 1.0.0 downloaded and saved, then 1.0.1 (another quiz)
// downloaded and active but not saved.
class CacheCleanUp : public ::testing::Test {
protected:
    void SetUp() override {
        m = &Started(f, PlayMode::HostPlayMode);
        Download("1.0.0", true);
        { std::ofstream(f.Content() / "Config/quiz.json") << R"({"questions": 13})"; }
        f.PackVersion("1.0.1");
        Download("1.0.1", false);
    }
    void Download(const std::string& version, bool save) {
        auto manifest = m->UpdatePackageManifest(version, save, 5);
        last = manifest;
        Await(f, manifest);
        ASSERT_EQ(manifest.status(), OperationStatus::Succeeded) << manifest.error();
        auto downloader = m->CreateResourceDownloader();
        downloader.BeginDownload();
        Await(f, downloader);
        ASSERT_EQ(downloader.status(), OperationStatus::Succeeded) << downloader.error();
    }
    mt::ResourceFixture f;
    assets::ResourceModule* m = nullptr;
    std::optional<assets::UpdatePackageManifestOperation> last;
};

}  // namespace

// Clean-up must remove only what neither the active manifest nor the saved
// version uses, so a restart at any point still finds its bundles.
TEST_F(CacheCleanUp, KeepsActiveAndSavedVersions) {
    // 1.0.1 is active but 1.0.0 is still the saved version: nothing goes.
    EXPECT_EQ(m->ClearUnusedCacheFiles().bundlesRemoved, 0);
    last->SavePackageVersion();
    const auto result = m->ClearUnusedCacheFiles();
    EXPECT_EQ(result.bundlesRemoved, 1);
    EXPECT_GT(result.bytesFreed, 0);
    EXPECT_EQ(m->LoadAssetSync("Config/quiz.json")->text(), R"({"questions": 13})");
    EXPECT_TRUE(m->LoadAssetSync("Code/GameLogic.dll"));

    auto& offline = f.Make(PlayMode::OfflinePlayMode);
    f.InitOrFail();
    EXPECT_THROW(offline.ClearUnusedCacheFiles(), assets::ResourceError);
}

// The saved version's cached manifest is outside input like any other: one
// rewritten must vouch for nothing unless its signature holds. Here the
// rewrite keeps it a valid manifest listing the same bundles (a blank added),
// so only the signature check, not the parser, can refuse it.
TEST_F(CacheCleanUp, NeverParsesAnUnverifiedSavedManifest) {
    const fs::path saved = f.CacheFolder() / mt::ResourceFixture::kPackage / "manifests" /
                           assets::ManifestFileName(mt::ResourceFixture::kPackage, "1.0.0");
    std::string bytes = mt::ReadFile(saved);
    ASSERT_EQ(bytes.front(), '{');
    bytes.insert(1, " ");
    ASSERT_NO_THROW(assets::Manifest::Parse(bytes)) << "the rewrite must still parse";
    std::ofstream(saved, std::ios::binary) << bytes;
    EXPECT_EQ(m->ClearUnusedCacheFiles().bundlesRemoved, 1);
    EXPECT_EQ(m->LoadAssetSync("Config/quiz.json")->text(), R"({"questions": 13})");
}

// After a manifest switch, an address whose bytes changed must load the new
// version, not the one still in the asset cache from before.
TEST(ResourceCache, ManifestSwitchDropsChangedCachedAssets) {
    mt::ResourceFixture f;
    auto& m = Updated(f, PlayMode::WebPlayMode);
    auto old = mt::LoadWithCallbacks(f, "Config/quiz.json").asset;
    auto code = mt::LoadWithCallbacks(f, "Code/GameLogic.dll").asset;
    ASSERT_TRUE(old && code);
    { std::ofstream(f.Content() / "Config/quiz.json") << R"({"questions": 13})"; }
    f.PackVersion("1.0.1");
    UpdateOrFail(f, m, "1.0.1", true);
    auto fresh = mt::LoadWithCallbacks(f, "Config/quiz.json").asset;
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->text(), R"({"questions": 13})");
    EXPECT_EQ(old->text(), R"({"questions": 12})") << "a holder keeps its copy";
    m.UnloadAsset(old);
    EXPECT_EQ(m.CachedReferenceCount("Config/quiz.json"), 1);
    // Unchanged bytes stay cached.
    EXPECT_EQ(m.CachedReferenceCount("Code/GameLogic.dll"), 1);
}

// A warm boot asks for the version it already has: the manifest update must
// succeed from the verified cached manifest alone (here with no server at
// all), keep the saved version and still run the save as asked.
TEST(ResourcePlayModes, UpdateToTheActiveVersionFetchesNothing) {
    ResourceFixture f;
    Updated(f, PlayMode::HostPlayMode);
    f.Drop();
    f.server->Stop();

    auto& again = f.Make(PlayMode::HostPlayMode);
    f.InitOrFail();
    ASSERT_EQ(again.GetPackageVersion(), "1.0.0");
    auto same = again.UpdatePackageManifest("1.0.0", true, 5);
    Await(f, same);
    EXPECT_EQ(same.status(), OperationStatus::Succeeded) << same.error();
    EXPECT_EQ(assets::Cache(f.CacheFolder() / ResourceFixture::kPackage).LoadActive()->version,
              "1.0.0");
    // Another version still needs the server, and says so.
    auto other = again.UpdatePackageManifest("1.0.1", true, 5);
    Await(f, other);
    EXPECT_EQ(other.status(), OperationStatus::Failed);
    EXPECT_EQ(again.GetPackageVersion(), "1.0.0");
}

// Synchronous loads keep readers by bundle index: after a manifest switch
// they must read the new manifest's bundles, never a reader left from the
// old one (which would serve old bytes, or another bundle's).
TEST(ResourceCache, SyncLoadsAfterAManifestSwitchReadTheNewBundles) {
    ResourceFixture f;
    auto& m = Updated(f, PlayMode::HostPlayMode);
    auto download = m.CreateResourceDownloader();
    download.BeginDownload();
    Await(f, download);
    ASSERT_EQ(download.status(), OperationStatus::Succeeded) << download.error();
    auto old = m.LoadAssetSync("Config/quiz.json");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->text(), R"({"questions": 12})");
    m.UnloadAsset(old);

    { std::ofstream(f.Content() / "Config/quiz.json") << R"({"questions": 13})"; }
    f.PackVersion("1.0.1");
    UpdateOrFail(f, m, "1.0.1", true);
    auto refresh = m.CreateResourceDownloader();
    refresh.BeginDownload();
    Await(f, refresh);
    ASSERT_EQ(refresh.status(), OperationStatus::Succeeded) << refresh.error();
    auto fresh = m.LoadAssetSync("Config/quiz.json");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->text(), R"({"questions": 13})");
    EXPECT_TRUE(fresh->fromVerifiedBundle());
    EXPECT_TRUE(m.LoadAssetSync("Config/levels.json"));
}

// The cached manifest is checked again at every start, its signature and its
// parse at once: a manifest or signature changed on disk, or one missing,
// must leave the package with no active manifest (the boot fetches it anew),
// never with the unverified one.
TEST(ResourceVerification, TamperedCachedManifestIsNotUsed) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& manifests)> spoil;
        const char* warning;
    };
    const std::string manifest = assets::ManifestFileName(ResourceFixture::kPackage, "1.0.0");
    const std::string signature = assets::SignatureFileName(ResourceFixture::kPackage, "1.0.0");
    const std::vector<Case> cases = {
        {"manifest byte", [&](const fs::path& d) { mt::FlipByte(d / manifest, 40); },
         "signature does not match"},
        {"signature byte", [&](const fs::path& d) { mt::FlipByte(d / signature, 3); },
         "signature does not match"},
        {"signature gone", [&](const fs::path& d) { fs::remove(d / signature); }, "is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceFixture f;
        Updated(f, PlayMode::HostPlayMode);
        f.Drop();
        c.spoil(f.CacheFolder() / ResourceFixture::kPackage / "manifests");

        std::vector<std::string> warnings;
        framework::Log::SetObserver([&](framework::LogLevel level, const std::string& text) {
            if (level == framework::LogLevel::Warning)
                warnings.push_back(text);
        });
        auto& again = f.Make(PlayMode::HostPlayMode);
        f.InitOrFail();
        framework::Log::SetObserver(nullptr);
        EXPECT_EQ(again.GetPackageVersion(), "");
        EXPECT_FALSE(again.GetAssetInfo("Config/quiz.json"));
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        // The manifest fetched anew is used.
        auto fetched = again.UpdatePackageManifest("1.0.0", true, 5);
        Await(f, fetched);
        EXPECT_EQ(fetched.status(), OperationStatus::Succeeded) << fetched.error();
    }
}

// Guards the time expiry is compared with: the engine's clock, read by the
// start-up check of the saved manifest and by the check of a fetched one, so
// moving that clock past the expiry refuses both (the machine's clock would
// not, a year early).
TEST(ResourcePlayModes, ExpiryFollowsTheEnginesClock) {
    ResourceFixture f;
    const auto packed = f.PackVersion("1.0.0");
    f.Serve();
    engine::ManualUtcClock clock(static_cast<double>(packed.terms.expiresAt - 1));
    f.engine.SetUtcClock(&clock);
    auto& m = f.Make(PlayMode::HostPlayMode);
    f.InitOrFail();
    UpdateOrFail(f, m, "1.0.0", true);
    f.Drop();

    f.Make(PlayMode::HostPlayMode);
    f.InitOrFail();
    EXPECT_EQ(f.module->GetPackageVersion(), "1.0.0") << "still good a second before";
    f.Drop();

    clock.Advance(1);
    std::vector<std::string> warnings;
    framework::Log::SetObserver([&](framework::LogLevel level, const std::string& text) {
        if (level == framework::LogLevel::Warning)
            warnings.push_back(text);
    });
    // Past its expiry the cached version is still the one played (the expiry
    // guards updating, not content accepted while it was valid); the same
    // manifest fetched again is refused, and the active version kept.
    auto& late = f.Make(PlayMode::HostPlayMode);
    f.InitOrFail();
    EXPECT_EQ(late.GetPackageVersion(), "1.0.0");
    auto fetched = late.UpdatePackageManifest("1.0.0", true, 5);
    Await(f, fetched);
    framework::Log::SetObserver({});
    f.engine.SetUtcClock(nullptr);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind(std::string("Package '") + kPkg +
                                    "': the active manifest of version '1.0.0' is past its "
                                    "expiry (it expired at ",
                                0),
              0u)
        << warnings[0];
    EXPECT_EQ(fetched.status(), OperationStatus::Failed);
    EXPECT_TRUE(fetched.keptActive());
    EXPECT_EQ(fetched.error().rfind(
                  "Failed to load manifest '" + ManifestName("1.0.0") + "': it expired at ", 0),
              0u)
        << fetched.error();
    EXPECT_NE(fetched.error().find("; the active version '1.0.0' is kept"), std::string::npos);
    EXPECT_EQ(late.GetPackageVersion(), "1.0.0");
}

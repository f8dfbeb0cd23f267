// Attacks on the update pipeline, done for real against the boot: a second
// process rewriting the cache while the shell boots, old but correctly signed
// versions offered again, expired manifests, and a tampered cached manifest.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "pipeline/PipelineFixture.h"
#include "platform/assets/cache/Cache.h"
#include "platform/assets/format/BundleReader.h"
#include "platform/assets/format/Manifest.h"
#include "platform/assets/tools/PackageServer.h"
#include "support/ChildProcess.h"

extern char** environ;

using namespace manna;
using framework::LogLevel;
using manna::testing::Pipeline;
using manna::testing::ReadBytes;
namespace fs = std::filesystem;

namespace {

using Child = manna::testing::ChildProcess;

bool WaitForFile(const fs::path& file, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (fs::exists(file))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

fs::path CachedBundle(const Pipeline& p, const std::string& file) {
    return p.CacheFolder() / Pipeline::kPackage / "bundles" / file;
}

}  // namespace

namespace {

// Guards against code run from bytes other than those verified: a second
// process overwrites the main module inside the cached bundle the moment the
// shell first reads (and so hashes) that bundle during a warm boot. A first
// module in the same bundle loads before the main one, so the bundle is checked
// well before the main module's bytes are read. The module it writes must
// never run, whatever the shell read when. The module's kind is as
// package.json gives it: "text" too, which the shell reads without a hash of
// its own unless the packer writes one.
void ModuleOverwrittenInTheCacheNeverRuns(const std::string& kind, bool afterCheck) {
    Pipeline p;
    p.WriteContent("package.json", R"({"bundles": [
      {"name": "code", "include": ["Code/*"], "kind": ")" +
                                       kind + R"(", "address": "name"},
      {"name": "config", "include": ["Config/*.json"], "tags": ["PRELOAD"]},
      {"name": "data", "include": ["Data/*"]}]})");
    const std::string evil = ReadBytes(EVIL_MODULE);
    std::string module = ReadBytes(SAMPLE_MODULE);
    if (module.size() < evil.size())
        module.resize(evil.size(), '\0');  // room to overwrite in place
    p.WriteContent("Code/GameLogic.dll", module);
    p.WriteContent("Code/TestLogicA.dll", ReadBytes(TEST_MODULE_A));
    p.settings["code"]["logicAssemblies"] = {"TestLogicA.dll", "GameLogic.dll"};
    p.settings["code"]["metadataAssemblies"] = nlohmann::json::array();
    p.PackVersion("1.0.0");
    p.ServePackage();
    p.Boot();
    ASSERT_TRUE(p.StepUntil([&] { return p.GameMgrRunning(); })) << p.Current();
    p.Shutdown();

    const fs::path bundle = CachedBundle(p, p.BundleFileOf("GameLogic.dll"));
    const auto reader = assets::BundleReader::Open(bundle);
    const auto* entry = reader->Find("GameLogic.dll");
    ASSERT_NE(entry, nullptr);
    const fs::path mark = p.temp.path() / "evil-ran";
    const fs::path ready = p.temp.path() / "tamper-ready";
    setenv("MANNA_TEST_EVIL_MARK", mark.c_str(), 1);
    std::vector<std::string> args{CACHE_TAMPER, bundle.string(), std::to_string(entry->offset),
                                  EVIL_MODULE, ready.string()};
    const fs::path signal = p.temp.path() / "first-module-loaded";
    if (afterCheck) {
        args.push_back(signal.string());
        setenv("MANNA_TEST_LOADED_SIGNAL", signal.c_str(), 1);
    }
    Child tamper(args);
    ASSERT_TRUE(tamper.started());
    ASSERT_TRUE(WaitForFile(ready, 10));

    p.lines.clear();
    p.Boot();
    p.StepUntil([&] { return p.Current() == "ProcedureStartGame"; }, 10);
    p.StepFrames(10);
    EXPECT_EQ(tamper.Wait(10), 0) << "the attacker never wrote into the cache";
    EXPECT_FALSE(fs::exists(mark)) << "the overwritten module's constructor ran";
    EXPECT_FALSE(p.GameMgrRunning());
    unsetenv("MANNA_TEST_EVIL_MARK");
    unsetenv("MANNA_TEST_LOADED_SIGNAL");
}

}  // namespace

TEST(UpdateTrust, ModuleOverwrittenInTheCacheWhileTheShellBootsNeverRuns) {
    ModuleOverwrittenInTheCacheNeverRuns("bytes", false);
}

// The same with the code bundle packed as text, and the module overwritten
// at the worst moment: once the first module of the bundle has loaded (every
// check of the bundle is over) and before the main one is read. The packer
// still hashes every module, and the loader takes only bytes checked on the
// very buffer it loads.
TEST(UpdateTrust, ModulePackedAsTextAndOverwrittenInTheCacheNeverRuns) {
    ModuleOverwrittenInTheCacheNeverRuns("text", true);
    ModuleOverwrittenInTheCacheNeverRuns("bytes", true);
}

// A module whose manifest holds no hash of it (packed before modules were
// always hashed) never reaches the code loader: the boot stops with a line
// saying how to pack it, even though its bundle passed its check.
TEST(UpdateTrust, ModuleWithoutAHashIsRefusedWithHowToPackIt) {
    Pipeline p;
    const auto packed = p.PackVersion("1.0.0");
    // Re-signed without the module's hash, as the publisher's key would.
    const fs::path file = packed.packageFolder / packed.manifestFile;
    const auto manifest = assets::Manifest::Parse(ReadBytes(file));
    std::vector<assets::AssetInfo> assetList = manifest.Assets();
    for (auto& asset : assetList)
        if (asset.address == "GameLogic.dll") {
            asset.kind = assets::AssetKind::Text;
            asset.sha256.reset();
        }
    const std::string bytes =
        assets::Manifest::Build(manifest.PackageName(), manifest.Version(), manifest.Bundles(),
                                std::move(assetList), manifest.Terms())
            .Serialize();
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    std::ofstream(packed.packageFolder / packed.signatureFile, std::ios::binary | std::ios::trunc)
        << p.key.Sign(bytes);
    p.ServePackage();
    p.Boot();
    const std::string line = "Failed to load module 'GameLogic.dll': ";
    p.StepUntil([&] { return !p.Containing(line).empty(); }, 10);
    p.StepFrames(10);
    EXPECT_FALSE(p.GameMgrRunning());
    const auto refused = p.Containing(
        "Failed to load module 'GameLogic.dll': the manifest holds no SHA-256 of it, so its bytes "
        "cannot be checked where they are loaded; pack it again with this version of `manna "
        "pack`");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].level, LogLevel::Fatal);
}

// Guards against rollback: a client on 2.0.0 must refuse a correctly signed
// older manifest, whether the server's version file names the old version or
// unsigned update data points the hosts at a server holding it, and even once
// the cache's active record and manifests are gone; it must refuse an expired
// manifest too. Each time with a warning saying why and the boot going on with
// the active version kept; with no active version, an error and no further.
TEST(UpdateTrust, OlderOrExpiredManifestsAreRefused) {
    struct Case {
        std::string name;
        std::function<void(Pipeline&, std::unique_ptr<assets::PackageServer>&)> arrange;
        std::string version;  // the manifest offered
        std::string reason;
        bool activeKept = true;  // the 2.0.0 manifest stays active in memory
    } cases[] = {
        {"the version file names the old version",
         [](Pipeline& p, auto&) {
             p.server.Serve(p.FilePath("DefaultPackage.version"), "1.0.0\n");
         },
         "1.0.0",
         "its sequence 1 is below sequence 2, accepted for version '2.0.0': going back is "
         "refused; the active version '2.0.0' is kept"},
        {"update data points at a server holding the old version",
         [](Pipeline& p, std::unique_ptr<assets::PackageServer>& old) {
             const fs::path root = p.temp.path() / "old-server";
             assets::PackOptions options{p.Content(), Pipeline::kPackage, "1.0.0", root};
             options.sequence = 1;
             assets::Pack(options, p.key);
             assets::PackageServerOptions serverOptions;
             serverOptions.root = root;
             old = std::make_unique<assets::PackageServer>(serverOptions);
             old->Start();
             p.ServeUpdateData(R"({"HostServerURL": ")" + old->BaseUrl() +
                               R"(", "FallbackHostServerURL": ")" + old->BaseUrl() +
                               R"(", "UpdateType": 1, "UpdateStyle": 1, "UpdateNotice": 2})");
         },
         "1.0.0", "its sequence 1 is below sequence 2, accepted for version '2.0.0'"},
        {"the cache lost its active record and manifests",
         [](Pipeline& p, auto&) {
             fs::remove(p.CacheFolder() / Pipeline::kPackage / "active");
             fs::remove_all(p.CacheFolder() / Pipeline::kPackage / "manifests");
             p.server.Serve(p.FilePath("DefaultPackage.version"), "1.0.0\n");
         },
         "1.0.0", "its sequence 1 is below sequence 2, accepted for version '2.0.0'", false},
        {"the newest manifest has expired",
         [](Pipeline& p, auto&) {
             assets::PackOptions options{p.Content(), Pipeline::kPackage, "3.0.0", p.ServerRoot()};
             options.expiresAt = static_cast<int64_t>(std::time(nullptr)) - 60;
             assets::Pack(options, p.key);
             p.ServePackage();
         },
         "3.0.0", "it expired at "},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline p;
        std::unique_ptr<assets::PackageServer> old;
        p.PackVersion("1.0.0");
        p.PackVersion("2.0.0");
        p.ServePackage();
        p.Boot();
        ASSERT_TRUE(p.StepUntil([&] { return p.GameMgrRunning(); }));
        ASSERT_EQ(p.resources->GetPackageVersion(), "2.0.0");
        p.Shutdown();

        c.arrange(p, old);
        p.lines.clear();
        p.Boot();
        const std::string line =
            "Failed to load manifest 'DefaultPackage_" + c.version + ".manifest': " + c.reason;
        ASSERT_TRUE(p.StepUntil([&] { return !p.Containing(line).empty(); }, 10)) << p.Current();
        // A refusal of the device's own checks keeps its word: the boot goes
        // on with the active version; without one it stays.
        if (c.activeKept) {
            ASSERT_TRUE(p.StepUntil([&] { return p.GameMgrRunning(); })) << p.Current();
        } else {
            p.StepFrames(50);
            EXPECT_EQ(p.Current(), "ProcedureUpdateManifest");
        }
        const auto refused = p.Containing(line);
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].level, c.activeKept ? LogLevel::Warning : LogLevel::Error);
        EXPECT_EQ(p.resources->GetPackageVersion(), c.activeKept ? "2.0.0" : "");
        EXPECT_EQ(p.resources->packageVersion(), c.activeKept ? "2.0.0" : c.version);
        const auto record = assets::Cache(p.CacheFolder() / Pipeline::kPackage).LoadActive();
        EXPECT_EQ(record ? record->version : "", c.activeKept ? "2.0.0" : "");
        EXPECT_EQ(p.GameMgrRunning(), c.activeKept);
    }
}

// Guards against unverified bytes reaching the manifest parser: a cached
// manifest rewritten with 200,000 levels of nesting (and its old signature)
// must be refused on its signature before anything parses it, dropped, and
// fetched again, so the boot goes on.
TEST(UpdateTrust, TamperedCachedManifestIsRefusedUnparsedAndFetchedAgain) {
    Pipeline p;
    p.PackVersion("1.0.0");
    p.ServePackage();
    p.Boot();
    ASSERT_TRUE(p.StepUntil([&] { return p.GameMgrRunning(); }));
    p.Shutdown();

    const fs::path cached =
        p.CacheFolder() / Pipeline::kPackage / "manifests" / "DefaultPackage_1.0.0.manifest";
    const std::string genuine = ReadBytes(cached);
    std::string tampered = genuine;
    tampered.insert(tampered.find('{') + 1,
                    "\"x\": " + std::string(200000, '[') + std::string(200000, ']') + ", ");
    std::ofstream(cached, std::ios::binary) << tampered;

    p.lines.clear();
    p.Boot();
    ASSERT_TRUE(p.StepUntil([&] { return p.GameMgrRunning(); })) << p.Current();
    const auto refused = p.Containing(
        "Package 'DefaultPackage': the cached version is not used: Failed to load manifest "
        "'DefaultPackage_1.0.0.manifest': signature does not match");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].level, LogLevel::Warning);
    EXPECT_EQ(ReadBytes(cached), genuine);
}

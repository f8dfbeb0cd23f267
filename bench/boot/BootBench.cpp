// Warm boot: a package of 100,000 assets (plus the sample module) is packed,
// served on loopback and downloaded once into a cache; each iteration then
// boots afresh over that cache, from ProcedureInitPackage to
// ProcedureStartGame, in host mode with the update data on.
//
// Frames are stepped by hand with 1/60 s of scaled time each and no sleeping,
// so the path's fixed waits (three 0.5 s delays) cost frames, not wall time:
// the figure is the boot's own work (requests, manifest verification and
// parsing, cache checks, module load) with the fixed waits subtracted.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "boot/BootProcedures.h"
#include "platform/assets/PackageServer.h"
#include "platform/assets/Packer.h"
#include "platform/assets/ResourceModule.h"
#include "platform/assets/Signature.h"
#include "platform/engine/Engine.h"
#include "platform/framework/HttpClient.h"
#include "platform/framework/Log.h"
#include "platform/framework/ProcedureFsm.h"
#include "platform/framework/Settings.h"

namespace {

namespace fs = std::filesystem;
using namespace manna;

constexpr int kAssets = 100000;
constexpr int kAssetsPerFolder = 1000;  // one bundle per folder
constexpr double kFixedWaitSeconds = 1.5;

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Package {
    fs::path root;
    assets::PrivateKey key = assets::PrivateKey::Generate();
    std::unique_ptr<assets::PackageServer> server;

    Package() {
        root = fs::temp_directory_path() / ("manna-boot-bench-" + std::to_string(getpid()));
        fs::remove_all(root);
        const fs::path content = root / "content";
        fs::create_directories(content / "Code");
        std::ofstream(content / "Code" / "GameLogic.dll", std::ios::binary)
            << ReadBytes(SAMPLE_MODULE);
        nlohmann::json bundles = nlohmann::json::array();
        bundles.push_back(
            {{"name", "code"}, {"include", {"Code/*"}}, {"kind", "bytes"}, {"address", "name"}});
        for (int folder = 0; folder < kAssets / kAssetsPerFolder; ++folder) {
            const std::string name = "data" + std::to_string(folder);
            fs::create_directories(content / name);
            for (int i = 0; i < kAssetsPerFolder; ++i)
                std::ofstream(content / name / ("a" + std::to_string(i) + ".txt")) << i;
            bundles.push_back({{"name", name}, {"include", {name + "/*"}}});
        }
        std::ofstream(content / "package.json") << nlohmann::json{{"bundles", bundles}}.dump();
        assets::PackOptions options{content, "DefaultPackage", "1.0.0", root / "server"};
        assets::Pack(options, key);
        std::ofstream(root / "update-data.json")
            << R"({"UpdateType": 1, "UpdateStyle": 1, "UpdateNotice": 2})";
        assets::PackageServerOptions serverOptions;
        serverOptions.root = root / "server";
        serverOptions.updateDataFile = root / "update-data.json";
        server = std::make_unique<assets::PackageServer>(serverOptions);
        server->Start();
    }
    ~Package() {
        server->Stop();
        fs::remove_all(root);
    }

    nlohmann::json Settings() const {
        return {
            {"resource",
             {{"playMode", 2},
              {"packageName", "DefaultPackage"},
              {"hostServerURL", server->BaseUrl()},
              {"fallbackHostServerURL", server->BaseUrl()},
              {"cacheFolder", (root / "cache").string()},
              {"publicKey", key.Public().Hex()}}},
            {"updateData", {{"enabled", true}, {"url", server->UpdateDataUrl()}}},
            {"code",
             {{"logicAssemblies", {"GameLogic.dll"}},
              {"metadataAssemblies", nlohmann::json::array()},
              {"mainLogicAssembly", "GameLogic.dll"}}},
        };
    }
};

using Breakdown = std::map<std::string, double>;  // wall ms spent in each procedure

// One boot to ProcedureStartGame; returns the frames it took, or -1.
int64_t BootOnce(const Package& package, Breakdown* breakdown = nullptr) {
    framework::Settings::SetCurrent(framework::Settings(package.Settings(), "bench.json"));
    engine::Engine engine;
    auto resources =
        assets::ResourceModule::CreateFromSettings(framework::Settings::Current(), engine);
    std::vector<std::string> types;
    for (const char* name :
         {"ProcedureInitPackage", "ProcedureUpdateVersion", "ProcedureUpdateManifest",
          "ProcedureCreateDownloader", "ProcedureDownloadFile", "ProcedureDownloadOver",
          "ProcedureInitResources", "ProcedurePreload", "ProcedureLoadAssembly",
          "ProcedureStartGame"})
        types.push_back(std::string("GameMain.Procedure.") + name);
    auto* procedures = engine.CreateObject("Framework")
                           ->AddComponent<framework::ProcedureComponent>(
                               types, "GameMain.Procedure.ProcedureInitPackage");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int64_t frames = 0;
    auto since = std::chrono::steady_clock::now();
    std::string current;
    while (std::chrono::steady_clock::now() < deadline) {
        engine.Step(1.0f / 60.0f);
        ++frames;
        const std::string& name = procedures->fsm().CurrentName();
        if (name != current) {
            const auto now = std::chrono::steady_clock::now();
            if (breakdown && !current.empty())
                (*breakdown)[current.substr(current.rfind('.') + 1)] +=
                    std::chrono::duration<double, std::milli>(now - since).count();
            since = now;
            current = name;
        }
        if (name == "GameMain.Procedure.ProcedureStartGame")
            break;
    }
    const bool done = procedures->fsm().CurrentName() == "GameMain.Procedure.ProcedureStartGame";
    framework::HttpClient::Shared().CancelAll();
    engine.Step(1.0f / 60.0f);
    resources.reset();
    return done ? frames : -1;
}

void BM_WarmBoot100kAssets(benchmark::State& state) {
    static Package package;
    framework::Log::SetMinimumLevel(framework::LogLevel::Fatal);
    GameMain::Procedure::RegisterBootProcedures();
    if (BootOnce(package) < 0) {  // cold: downloads into the cache
        state.SkipWithError("the cold boot did not reach ProcedureStartGame");
        return;
    }
    int64_t frames = 0;
    Breakdown breakdown;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frames = BootOnce(package, &breakdown);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        if (frames < 0) {
            state.SkipWithError("a warm boot did not reach ProcedureStartGame");
            return;
        }
        state.SetIterationTime(spent.count());
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["fixed_waits_s"] = kFixedWaitSeconds;
    for (const auto& [name, ms] : breakdown)
        state.counters[name + "_ms"] = ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WarmBoot100kAssets)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

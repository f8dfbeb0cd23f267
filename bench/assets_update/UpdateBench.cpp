// What an update costs a player, in one run, side by side: the bytes a
// host-mode client downloads and the wall time from the manifest update to
// the downloader's end (patches applied, every bundle verified), for a
// package packed as today (every entry raw, no patches) and as now
// (compressed entries, patches from the last versions), over the package
// server on loopback:
//
// (a) the sample package, its game-logic module with one function changed,
//     from v1 to v2 with v1 in the cache;
// (b) 100 bundles of a 64 KiB data table each, 10 of them slightly changed;
// (c) a first install of the sample package (empty cache).
//
// Each is measured in ROUNDS rounds (raw and compressed one after the other
// in each); the figures are medians. Goals: (a) at least 20x fewer bytes,
// (c) at least 2.5x fewer, wall time no worse.
//
//   assets_update_bench WORK_DIR SAMPLE_CONTENT MODULE_V1 MODULE_V2 [ROUNDS]

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "Rounds.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/assets/tools/PackageServer.h"
#include "platform/assets/tools/Packer.h"
#include "platform/engine/Engine.h"

namespace {

using namespace manna::assets;
namespace engine = manna::engine;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPackage = "Bench";

void WriteAll(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A data table as a game ships one: rows of JSON with names and numbers.
std::string Table(uint32_t seed, size_t size) {
    std::mt19937 rng(seed);
    std::string out = "[\n";
    for (int row = 0; out.size() < size; ++row)
        out += fmt::format(R"(  {{"id": {}, "name": "item_{}", "cost": {}, "weight": {}.{}}},)"
                           "\n",
                           row, rng() % 100000, rng() % 5000, rng() % 100, rng() % 10);
    out.resize(size);
    return out;
}

struct Scenario {
    std::string name;
    fs::path v1, v2;  // content folders; v1 empty: a first install of v2
};

struct Outcome {
    int64_t bytes = 0;  // bundles and patches downloaded, and the manifest and its signature
    double seconds = 0;
};

struct Client {
    engine::Engine engine;
    std::unique_ptr<ResourceModule> module;

    bool StepUntil(const std::function<bool()>& done, double seconds = 120) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (Clock::now() > end)
                return false;
            engine.Step(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    }
    // Updates to version and downloads; the bytes the downloader counted.
    int64_t Update(const std::string& version) {
        auto manifest = module->UpdatePackageManifest(version, true, 30);
        if (!StepUntil([&] { return manifest.IsDone(); }) ||
            manifest.status() != OperationStatus::Succeeded)
            throw std::runtime_error("manifest update failed: " + manifest.error());
        auto download = module->CreateResourceDownloader();
        download.BeginDownload();
        if (!StepUntil([&] { return download.IsDone(); }) ||
            download.status() != OperationStatus::Succeeded)
            throw std::runtime_error("download failed: " + download.error());
        return download.totalDownloadBytes();
    }
};

Outcome RunOnce(const Scenario& s, const fs::path& root, const PrivateKey& key, bool compressed,
                const fs::path& work) {
    const fs::path server = work / "server";
    const fs::path cache = work / "cache";
    fs::remove_all(server);
    fs::remove_all(cache);
    PackOptions options;
    options.package = kPackage;
    options.outFolder = server;
    if (!compressed) {
        options.compressionLevel = 0;
        options.patchFromLast = 0;
    }
    if (!s.v1.empty()) {
        options.contentFolder = s.v1;
        options.version = "1";
        Pack(options, key);
    }
    options.contentFolder = s.v2;
    options.version = "2";
    Pack(options, key);
    PackageServerOptions serverOptions;
    serverOptions.root = server;
    PackageServer http(serverOptions);
    http.Start();
    Client client;
    ResourceModuleParams params;
    params.playMode = PlayMode::HostPlayMode;
    params.packageName = kPackage;
    params.cacheFolder = cache.string();
    params.publicKey = key.Public().Hex();
    params.hostServerURL = http.BaseUrl();
    params.builtinPackageFolder = (root / "none").string();
    client.module = std::make_unique<ResourceModule>(params, client.engine);
    auto init = client.module->InitPackage();
    if (!client.StepUntil([&] { return init.IsDone(); }) ||
        init.status() != OperationStatus::Succeeded)
        throw std::runtime_error("init failed: " + init.error());
    if (!s.v1.empty())
        client.Update("1");
    const auto start = Clock::now();
    Outcome out;
    out.bytes = client.Update("2");
    out.seconds = bench::SecondsSince(start);
    out.bytes +=
        static_cast<int64_t>(fs::file_size(server / kPackage / ManifestFileName(kPackage, "2")) +
                             fs::file_size(server / kPackage / SignatureFileName(kPackage, "2")));
    client.module.reset();
    http.Stop();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: assets_update_bench WORK_DIR SAMPLE_CONTENT MODULE_V1 MODULE_V2 "
                     "[ROUNDS]\n");
        return 2;
    }
    const fs::path work = argv[1];
    const fs::path sample = argv[2];
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 5;
    fs::remove_all(work);
    // The sample package with each module.
    for (const char* v : {"a1", "a2"}) {
        fs::create_directories(work / v);
        fs::copy(sample, work / v, fs::copy_options::recursive);
    }
    fs::copy_file(argv[3], work / "a1" / "Code" / "GameLogic.dll",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(argv[4], work / "a2" / "Code" / "GameLogic.dll",
                  fs::copy_options::overwrite_existing);
    // 100 bundles of one 64 KiB table; 10 of them with 4 rows changed.
    std::string bundles;
    for (int b = 0; b < 100; ++b) {
        std::string table = Table(static_cast<uint32_t>(b), 64 * 1024);
        WriteAll(work / "b1" / fmt::format("T{:03}", b) / "table.json", table);
        if (b % 10 == 3)
            for (size_t at = 5000; at < table.size(); at += 15000)
                table.replace(at, 4, "9999");
        WriteAll(work / "b2" / fmt::format("T{:03}", b) / "table.json", table);
        bundles +=
            fmt::format(R"({}{{"name": "T{:03}", "include": ["T{:03}/*"]}})", b ? ", " : "", b, b);
    }
    for (const char* v : {"b1", "b2"})
        WriteAll(work / v / "package.json", "{\"bundles\": [" + bundles + "]}");

    const std::vector<Scenario> scenarios = {
        {"(a) sample, one function of the module changed", work / "a1", work / "a2"},
        {"(b) 100 bundles, 10 slightly changed", work / "b1", work / "b2"},
        {"(c) first install of the sample", {}, work / "a1"},
    };
    const auto key = PrivateKey::Generate();
    std::printf(
        "update from v1 to v2 over loopback, raw bundles (as before) beside compressed "
        "bundles with patches (%d rounds, medians)\n",
        rounds);
    for (const auto& s : scenarios) {
        std::vector<double> rawBytes, newBytes, rawMs, newMs, timeRatio;
        for (int round = 0; round < rounds; ++round) {
            const Outcome raw = RunOnce(s, work, key, false, work / "run");
            const Outcome now = RunOnce(s, work, key, true, work / "run");
            rawBytes.push_back(static_cast<double>(raw.bytes));
            newBytes.push_back(static_cast<double>(now.bytes));
            rawMs.push_back(raw.seconds * 1000);
            newMs.push_back(now.seconds * 1000);
            timeRatio.push_back(now.seconds / raw.seconds);
        }
        const double rb = bench::Summarize(rawBytes).median;
        const double nb = bench::Summarize(newBytes).median;
        std::printf("%s\n", s.name.c_str());
        std::printf("  bytes: raw %.0f, compressed+patches %.0f: %.1fx fewer\n", rb, nb, rb / nb);
        bench::Print("wall time, raw", rawMs, "ms");
        bench::Print("wall time, compressed+patches", newMs, "ms");
        bench::Print("wall time compressed / raw", timeRatio, "x", 1.0);
    }
    fs::remove_all(work);
    return 0;
}

// (b) loading and indexing a manifest of 100,000 assets and 10,000 bundles,
//     beside simdjson's on-demand parse of the same bytes that only builds the
//     address index (and a nlohmann/json DOM parse for reference);
// (c) a synchronous load of a 4 KiB asset from a cached bundle, through the
//     resource module and through the bundle reader alone, beside a raw pread
//     of the same bytes.
// Without arguments it runs the benchmarks and prints the ratios; with
// "--write-manifest FILE" it writes the benchmark manifest (which
// assets_manifest_peak measures for memory).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "ManifestParsers.h"
#include "platform/assets/BundleReader.h"
#include "platform/assets/Manifest.h"
#include "platform/assets/Packer.h"
#include "platform/assets/ResourceModule.h"
#include "platform/assets/Sha256.h"
#include "platform/engine/Engine.h"

namespace {

using namespace manna::assets;
using namespace bench;
namespace engine = manna::engine;

void BM_ManifestParse(benchmark::State& state) {
    const auto& bytes = ManifestBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(MannaParse(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_SimdjsonAddressIndex(benchmark::State& state) {
    const auto& bytes = ManifestBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(SimdjsonAddressIndex(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_NlohmannDom(benchmark::State& state) {
    const auto& bytes = ManifestBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(NlohmannDom(bytes));
}

// Each figure is the best of several repetitions: on a busy machine the best
// run is the one least disturbed, and the ratios compare like with like.
double Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

template <typename B>
void Configure(B* b, double seconds) {
    b->MinTime(seconds)->Repetitions(5)->ComputeStatistics("min", Min)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_ManifestParse)->Unit(benchmark::kMillisecond)->Apply([](auto* b) {
    Configure(b, 0.5);
});
BENCHMARK(BM_SimdjsonAddressIndex)->Unit(benchmark::kMillisecond)->Apply([](auto* b) {
    Configure(b, 0.5);
});
BENCHMARK(BM_NlohmannDom)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A cached bundle of 1,024 assets of 4 KiB each, in the page cache.
struct BundleFixture {
    static constexpr int kEntries = 1024;
    std::filesystem::path file;
    std::unique_ptr<BundleReader> reader;
    std::vector<std::string> names;

    BundleFixture() {
        std::vector<BundleReader::Input> inputs;
        for (int i = 0; i < kEntries; ++i) {
            names.push_back(fmt::format("Assets/Config/item_{:04}.json", i));
            inputs.push_back({names.back(), std::string(4096, static_cast<char>('a' + i % 26))});
        }
        file = std::filesystem::temp_directory_path() /
               fmt::format("manna-bench-{}.bundle", ::getpid());
        std::ofstream(file, std::ios::binary) << BundleReader::Write(std::move(inputs));
        reader = BundleReader::Open(file);
    }
    ~BundleFixture() { std::filesystem::remove(file); }
};

BundleFixture& Bundle() {
    static BundleFixture fixture;
    return fixture;
}

void BM_BundleRead4K(benchmark::State& state) {
    auto& f = Bundle();
    size_t i = 0;
    for (auto _ : state) {
        auto bytes = f.reader->Read(f.names[i++ % f.names.size()]);
        benchmark::DoNotOptimize(bytes->data());
    }
}

void BM_RawPread4K(benchmark::State& state) {
    auto& f = Bundle();
    const int fd = ::open(f.file.c_str(), O_RDONLY);
    std::vector<BundleEntry> entries = f.reader->Entries();
    std::string buffer(4096, '\0');
    size_t i = 0;
    for (auto _ : state) {
        const auto& e = entries[i++ % entries.size()];
        benchmark::DoNotOptimize(::pread(fd, buffer.data(), e.size, static_cast<off_t>(e.offset)));
    }
    ::close(fd);
}

// The same assets through the resource module's synchronous load, offline
// mode over a packed package: lookup, bundle read, asset object, and release
// (so that every load reads again rather than hitting the asset cache).
struct ModuleFixture {
    std::filesystem::path root;
    engine::Engine engine;
    std::unique_ptr<ResourceModule> module;
    std::vector<std::string> names;

    ModuleFixture() {
        namespace fs = std::filesystem;
        root = fs::temp_directory_path() / fmt::format("manna-bench-module-{}", ::getpid());
        fs::create_directories(root / "content" / "Config");
        std::ofstream(root / "content" / "package.json")
            << R"({"bundles": [{"name": "config", "include": ["Config/*"]}]})";
        for (int i = 0; i < BundleFixture::kEntries; ++i) {
            names.push_back(fmt::format("Config/item_{:04}.json", i));
            std::ofstream(root / "content" / names.back(), std::ios::binary)
                << std::string(4096, static_cast<char>('a' + i % 26));
        }
        const auto key = PrivateKey::Generate();
        Pack({root / "content", "Bench", "1", root / "packages"}, key);
        ResourceModuleParams params;
        params.playMode = PlayMode::OfflinePlayMode;
        params.packageName = "Bench";
        params.builtinPackageFolder = (root / "packages").string();
        params.publicKey = key.Public().Hex();
        module = std::make_unique<ResourceModule>(params, engine);
        auto op = module->InitPackage();
        // Initialisation completes from worker threads: step frames in real time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!op.IsDone() && std::chrono::steady_clock::now() < end) {
            engine.Step(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (op.status() != OperationStatus::Succeeded)
            throw std::runtime_error("bench package did not initialise: " + op.error());
        module->UnloadAsset(module->LoadAssetSync(names[0]));  // opens and verifies the bundle once
    }
    ~ModuleFixture() {
        module.reset();
        std::filesystem::remove_all(root);
    }
};

void BM_ResourceLoadSync4K(benchmark::State& state) {
    static ModuleFixture f;
    size_t i = 0;
    for (auto _ : state) {
        auto asset = f.module->LoadAssetSync(f.names[i++ % f.names.size()]);
        benchmark::DoNotOptimize(asset->bytes().data());
        f.module->UnloadAsset(asset);
    }
}

BENCHMARK(BM_ResourceLoadSync4K)->Apply([](auto* b) { Configure(b, 0.3); });
BENCHMARK(BM_BundleRead4K)->Apply([](auto* b) { Configure(b, 0.3); });
BENCHMARK(BM_RawPread4K)->Apply([](auto* b) { Configure(b, 0.3); });

double TimeUnitMultiplierToNs(benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kSecond:
            return 1e9;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        case benchmark::kNanosecond:
            return 1;
    }
    return 1;
}

// Collects each benchmark's time per iteration (ns) for the ratios.
class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(OO_Tabular) {}  // plain text: run.sh output goes to logs
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (single || run.aggregate_name == "min")
                ns[run.run_name.function_name] =
                    run.GetAdjustedRealTime() * TimeUnitMultiplierToNs(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-manifest") == 0) {
        std::ofstream(argv[2], std::ios::binary) << ManifestBytes();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    const auto ratio = [&](const char* a, const char* b, double target) {
        if (!collector.ns.count(a) || !collector.ns.count(b))
            return;
        const double r = collector.ns[a] / collector.ns[b];
        std::printf("%-36s %.2fx (target at most %.2fx: %s)\n",
                    fmt::format("{} / {}", a, b).c_str(), r, target,
                    r <= target ? "met" : "NOT met");
    };
    std::printf("\nmanifest: %.1f MiB, %d assets, %d bundles\n", ManifestBytes().size() / 1048576.0,
                kAssets, kBundles);
    ratio("BM_ManifestParse", "BM_SimdjsonAddressIndex", 1.5);
    ratio("BM_ResourceLoadSync4K", "BM_RawPread4K", 1.5);
    ratio("BM_BundleRead4K", "BM_RawPread4K", 1.5);
    return 0;
}

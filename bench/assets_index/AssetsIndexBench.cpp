// Two paths of the asset package system beside baselines doing the same work,
// measured in rounds (path and baseline one after the other in each round,
// so that the shared machine's load weighs on both alike):
//
// manifest: the boot's read of a cached manifest of 100,000 assets and 10,000
//   bundles (ParseExpected over padded bytes, the asset list parsed on
//   several threads, every check included), beside simdjson's on-demand
//   parse of the same bytes reading every member into owned strings and
//   building the same three indexes (address, bundle file, tag). Target: the
//   median of the per-round ratios at most 1.5.
// loads: synchronous loads of 4 KiB assets through the resource module
//   (offline mode over a packed package whose manifest lists 100,000 assets
//   in 100 bundles, of the kinds text, bytes, ui and font in turn, measured
//   kind by kind and all together), at random addresses across the bundles, each asset
//   released again so that every load reads; beside a raw pread of the same
//   bytes from the same files in the same order. Target: median ratio at
//   most 1.5. Each load's address is built the way a game builds one (the
//   string formatted anew into a reused buffer, within the timed loop), with
//   nothing else loaded and with 2,000 other assets held in the module's
//   asset cache, as a game holds its scene's. A third set takes each address
//   from a table of 100,000 strings of its own, cold at every pick (work no
//   game does per load, shown for comparison). The package is packed with
//   every entry raw (compression off), as these figures were first taken.
// compressed-loads: the same synchronous loads of 4 KiB text assets (rows of
//   JSON) stored as one zstd frame each, beside a pread of the same stored
//   bytes and ZSTD_decompressDCtx of them into a buffer of the asset's size,
//   in the same order. Target: median ratio at most 1.3.
//
//   assets_index_bench manifest|loads|compressed-loads [ROUNDS]
//   assets_index_bench --write-manifest FILE [ASSETS BUNDLES]

#include <fcntl.h>
#include <fmt/format.h>
#include <simdjson.h>
#include <unistd.h>
#include <zstd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "ManifestParsers.h"
#include "Rounds.h"
#include "platform/assets/format/BundleReader.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/assets/tools/Packer.h"
#include "platform/engine/Engine.h"

namespace {

using namespace manna::assets;
namespace engine = manna::engine;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

template <typename F>
double Seconds(F&& f) {
    const auto start = Clock::now();
    f();
    return bench::SecondsSince(start);
}

int Manifests(int rounds) {
    const simdjson::padded_string bytes(bench::MakeManifestBytes());
    std::vector<double> manna, baseline, ratio;
    for (int round = 0; round < rounds; ++round) {
        size_t a = 0, b = 0;
        const double m = Seconds([&] { a = bench::MannaParse(bytes); });
        const double s = Seconds([&] { b = bench::SimdjsonFullIndex(bytes); });
        if (a != static_cast<size_t>(bench::kAssets) || b != a) {
            std::fprintf(stderr, "assets_index_bench: %zu and %zu assets read\n", a, b);
            return 1;
        }
        manna.push_back(m * 1000);
        baseline.push_back(s * 1000);
        ratio.push_back(m / s);
    }
    std::printf("manifest of %d assets / %d bundles, %.1f MiB (%d rounds)\n", bench::kAssets,
                bench::kBundles, bytes.size() / 1048576.0, rounds);
    bench::Print("boot's parse (several threads)", manna, "ms");
    bench::Print("simdjson on demand, all members, 3 indexes", baseline, "ms");
    bench::Print("boot's parse / simdjson", ratio, "x", 1.5);
    return 0;
}

// A packed package of 100 bundles of 1,000 assets of 4 KiB each: one byte
// repeated and stored raw, or rows of JSON compressed.
struct LoadFixture {
    static constexpr int kBundleCount = 100;
    static constexpr int kPerBundle = 1000;
    static constexpr size_t kAssetBytes = 4096;
    static constexpr const char* kKinds[] = {"text", "bytes", "ui", "font"};
    fs::path root;
    engine::Engine engine;
    std::unique_ptr<ResourceModule> module;
    struct Pick {
        int fd;
        int bundle;  // the address is "Config<bundle>/item_<item>.json"
        int item;
        BundleEntry entry;
    };
    std::vector<Pick> assets;
    std::vector<int> fds;

    bool compressed = false;
    explicit LoadFixture(bool compressed_) : compressed(compressed_) {
        root = fs::temp_directory_path() / fmt::format("manna-bench-loads-{}", ::getpid());
        fs::remove_all(root);
        nlohmann::json bundles = nlohmann::json::array();
        std::string bytes(kAssetBytes, '\0');
        for (int b = 0; b < kBundleCount; ++b) {
            const std::string folder = fmt::format("Config{:03}", b);
            fs::create_directories(root / "content" / folder);
            for (int i = 0; i < kPerBundle; ++i) {
                if (compressed) {
                    bytes.clear();
                    for (int row = 0; bytes.size() < kAssetBytes; ++row)
                        bytes += fmt::format(R"({{"id": {}, "level": {}, "reward": {}}},)"
                                             "\n",
                                             row, (b * 7919 + i * 31 + row) % 1000,
                                             (row * 17 + i) % 250);
                    bytes.resize(kAssetBytes);
                } else {
                    std::memset(bytes.data(), 'a' + (b + i) % 26, bytes.size());
                }
                std::ofstream(root / "content" / folder / fmt::format("item_{:04}.json", i),
                              std::ios::binary)
                    << bytes;
            }
            // The kinds take turns, so every kind's load is measured: text
            // (not hashed) and the hashed ones a game's images, UI and fonts are.
            bundles.push_back(
                {{"name", folder}, {"include", {folder + "/*"}}, {"kind", kKinds[b % 4]}});
        }
        std::ofstream(root / "content" / "package.json")
            << nlohmann::json{{"bundles", bundles}}.dump();
        const auto key = PrivateKey::Generate();
        PackOptions options{root / "content", "Bench", "1", root / "packages"};
        options.compressionLevel = compressed ? kDefaultCompressionLevel : 0;
        const PackResult packed = Pack(options, key);
        fs::remove_all(root / "content");
        ResourceModuleParams params;
        params.playMode = PlayMode::OfflinePlayMode;
        params.packageName = "Bench";
        params.builtinPackageFolder = (root / "packages").string();
        params.publicKey = key.Public().Hex();
        module = std::make_unique<ResourceModule>(params, engine);
        auto op = module->InitPackage();
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (!op.IsDone() && Clock::now() < end) {
            engine.Step(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (op.status() != OperationStatus::Succeeded)
            throw std::runtime_error("bench package did not initialise: " + op.error());
        for (const auto& file : packed.bundleFiles) {
            const fs::path path = packed.packageFolder / file;
            const int fd = ::open(path.c_str(), O_RDONLY);
            fds.push_back(fd);
            const auto reader = BundleReader::Open(path);
            for (const auto& entry : reader->Entries()) {
                int bundle = 0, item = 0;
                if (std::sscanf(entry.name.c_str(), "Config%d/item_%d.json", &bundle, &item) != 2)
                    throw std::runtime_error("unexpected bench entry " + entry.name);
                if (entry.Compressed() != compressed)
                    throw std::runtime_error("bench entry " + entry.name + " is stored otherwise");
                assets.push_back({fd, bundle, item, entry});
                if (BuildAddress(assets.back()) != entry.name)
                    throw std::runtime_error("bench address differs from entry " + entry.name);
            }
        }
        // Every bundle opened (and checked) once, as a game that has played a while.
        for (size_t i = 0; i < assets.size(); i += kPerBundle)
            module->UnloadAsset(module->LoadAssetSync(assets[i].entry.name));
    }
    // Into a reused string, as a game's code builds an address it loads.
    const std::string& BuildAddress(const Pick& pick) {
        address.clear();
        fmt::format_to(std::back_inserter(address), "Config{:03}/item_{:04}.json", pick.bundle,
                       pick.item);
        return address;
    }
    std::string address;
    ~LoadFixture() {
        module.reset();
        for (int fd : fds)
            ::close(fd);
        fs::remove_all(root);
    }
};

enum class Addresses { Built, Stored };

// One set of rounds: the module's loads and the raw preads of the same picks.
// Every `heldEvery`-th asset from the first on is held and never picked, so
// that every load reads (0: none held).
int LoadRounds(LoadFixture& f, int rounds, std::mt19937& random, const std::string& title,
               Addresses addresses, size_t heldEvery = 0, int kind = -1) {
    constexpr int kLoadsPerRound = 20000;
    std::vector<double> module, raw, ratio;
    std::string buffer(LoadFixture::kAssetBytes, '\0');
    std::string stored(LoadFixture::kAssetBytes * 2, '\0');
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    std::vector<const LoadFixture::Pick*> picks(kLoadsPerRound);
    for (int round = 0; round < rounds; ++round) {
        for (auto& p : picks) {
            size_t i = random() % f.assets.size();
            while ((heldEvery > 0 && i % heldEvery == 1) ||
                   (kind >= 0 && f.assets[i].bundle % 4 != kind))
                i = random() % f.assets.size();
            p = &f.assets[i];
        }
        size_t loaded = 0, read = 0;
        const double m = Seconds([&] {
            for (const auto* p : picks) {
                auto asset = f.module->LoadAssetSync(
                    addresses == Addresses::Built ? f.BuildAddress(*p) : p->entry.name);
                loaded += asset->bytes().size();
                f.module->UnloadAsset(asset);
            }
        });
        const double r = Seconds([&] {
            if (!f.compressed) {
                for (const auto* p : picks)
                    read += static_cast<size_t>(::pread(p->fd, buffer.data(), p->entry.size,
                                                        static_cast<off_t>(p->entry.offset)));
                return;
            }
            for (const auto* p : picks) {
                const auto n = ::pread(p->fd, stored.data(), p->entry.stored,
                                       static_cast<off_t>(p->entry.offset));
                read += ZSTD_decompressDCtx(dctx, buffer.data(), buffer.size(), stored.data(),
                                            static_cast<size_t>(n));
            }
        });
        if (loaded != read) {
            std::fprintf(stderr, "assets_index_bench: %zu bytes loaded, %zu read\n", loaded, read);
            return 1;
        }
        module.push_back(m * 1e9 / kLoadsPerRound);
        raw.push_back(r * 1e9 / kLoadsPerRound);
        ratio.push_back(m / r);
    }
    ZSTD_freeDCtx(dctx);
    std::printf(
        "synchronous 4 KiB %s loads at random across %d bundles, manifest of %zu assets, %s (%d "
        "rounds of %d)\n",
        f.compressed ? "compressed" : "raw", LoadFixture::kBundleCount, f.assets.size(),
        title.c_str(), rounds, kLoadsPerRound);
    bench::Print("resource module load + unload", module, "ns");
    if (f.compressed) {
        bench::Print("pread + ZSTD_decompressDCtx of the same bytes", raw, "ns");
        bench::Print("module / pread + decompress", ratio, "x", 1.3);
    } else {
        bench::Print("raw pread of the same bytes", raw, "ns");
        bench::Print("module / pread", ratio, "x", 1.5);
    }
    return 0;
}

int CompressedLoads(int rounds) {
    LoadFixture f(true);
    std::mt19937 random(4096);
    return LoadRounds(f, rounds, random, "address built, nothing else held", Addresses::Built);
}

int Loads(int rounds) {
    LoadFixture f(false);
    std::mt19937 random(4096);
    for (int kind = 0; kind < 4; ++kind)
        if (const int failed = LoadRounds(f, rounds, random,
                                          fmt::format("{} assets, address built, nothing else held",
                                                      LoadFixture::kKinds[kind]),
                                          Addresses::Built, 0, kind))
            return failed;
    if (const int failed = LoadRounds(
            f, rounds, random, "every kind, address built, nothing else held", Addresses::Built))
        return failed;
    // A game keeps the assets of its scene loaded meanwhile, so the module's
    // asset cache is not empty when it looks an address up there.
    constexpr size_t kHeld = 2000;
    const size_t every = f.assets.size() / kHeld;
    std::vector<AssetPtr> held;
    for (size_t i = 1; i < f.assets.size(); i += every)
        held.push_back(f.module->LoadAssetSync(f.assets[i].entry.name));
    int failed = LoadRounds(f, rounds, random, "address built, 2,000 other assets held",
                            Addresses::Built, every);
    for (const auto& asset : held)
        f.module->UnloadAsset(asset);
    if (!failed)
        failed = LoadRounds(f, rounds, random, "address from a table of strings, nothing held",
                            Addresses::Stored);
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--write-manifest") == 0) {
        const int assets = argc > 3 ? std::atoi(argv[3]) : bench::kAssets;
        const int bundles = argc > 4 ? std::atoi(argv[4]) : bench::kBundles;
        std::ofstream(argv[2], std::ios::binary) << bench::MakeManifestBytes(assets, bundles);
        return 0;
    }
    const std::string what = argc > 1 ? argv[1] : "";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    if (what == "manifest")
        return Manifests(rounds);
    if (what == "loads")
        return Loads(rounds);
    if (what == "compressed-loads")
        return CompressedLoads(rounds);
    std::fprintf(stderr,
                 "usage: assets_index_bench manifest|loads|compressed-loads [ROUNDS]\n"
                 "       assets_index_bench --write-manifest FILE [ASSETS BUNDLES]\n");
    return 2;
}

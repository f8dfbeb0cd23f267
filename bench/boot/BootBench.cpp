// Warm boot in real time, as a player starts the game: a package of 100,000
// assets in 10,000 bundles (plus the sample game-logic module) is packed and
// served on loopback by this program; `manna run --until-start` boots it
// once cold (the download of every bundle into the cache), then in each round
// afresh in a new process, at 60 frames a second in real time, from process start to the
// line "[boot] GameMain.Procedure.ProcedureStartGame". In host mode with the
// update data on, the path's fixed waits are its three 0.5 s delays; the
// figure is the time beyond them (target: at most 50 ms), process start,
// the frames the boot chain itself demands and every check included.
//
// The baseline, run in the same round: a fresh `manna run` of a boot whose
// only procedure is the final one, for the same 1.5 s of real-time frames,
// to its stop line: process start, the runtime and frame pacing with no boot
// work. Each run also reports its longest frame on the main thread (target:
// none above 16 ms, in the warm boot and in the cold boot's download).
//
// BOOT_COLD_ROUNDS=N (default 1) runs the cold boot N times (a fresh cache
// each) and gives min/median/max of its longest frame; 0 skips it when the
// package kept in BOOT_BENCH_DIR has been booted before (its cache is there).
// BOOT_BASELINE_MANNA=FILE, another build of manna (the one before a change),
// boots too in each of those rounds and in each warm round, alternating with
// this one, so both are measured in the same conditions.
// BOOT_CACHE_MIB=N gives the assets N MiB in all (hashed, of a real size), so
// the warm boot runs over a cache the size of a game's (compare N=512 with
// the default); each run also reports the process's CPU time.
//
//   boot_bench [ROUNDS]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Rounds.h"
#include "platform/assets/tools/PackageServer.h"
#include "platform/assets/tools/Packer.h"
#include "platform/assets/trust/Signature.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace manna;
using Clock = std::chrono::steady_clock;

// BOOT_BUNDLES=N packs N bundles of ten assets (default 10,000): 100,000 makes
// the cold boot a download of 100,000 files and the manifest a million assets.
const int kBundles = [] {
    const char* n = std::getenv("BOOT_BUNDLES");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 10000;
}();
constexpr int kAssetsPerBundle = 10;
constexpr double kFixedWaitSeconds = 1.5;
constexpr const char* kFinalLine = "[boot] GameMain.Procedure.ProcedureStartGame";
constexpr const char* kLongestFrameLine = "manna run: longest frame ";

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every asset is hashed, as a game's images and tables are. BOOT_CACHE_MIB
// spreads that many MiB over them, so the cache is the size a game's is; 0
// (the default) keeps them a few bytes each.
int64_t CacheBytes() {
    const char* mib = std::getenv("BOOT_CACHE_MIB");
    return mib && *mib ? std::atoll(mib) << 20 : 0;
}

std::string PackedMark() {
    return "hashed assets of " + std::to_string(CacheBytes()) + " bytes, bundles " +
           std::to_string(kBundles);
}

struct Package {
    fs::path root;
    assets::PrivateKey key = assets::PrivateKey::Generate();
    std::unique_ptr<assets::PackageServer> server;
    bool temporary = true;

    // BOOT_BENCH_DIR keeps the packed package (and its cache) there from one
    // run of the benchmark to the next: packing 100,000 files takes minutes.
    Package() {
        if (const char* dir = std::getenv("BOOT_BENCH_DIR"); dir && *dir) {
            root = dir;
            temporary = false;
        } else {
            root = fs::temp_directory_path() / ("manna-boot-bench-" + std::to_string(getpid()));
        }
        if (!temporary && ReadBytes(root / "packed") == PackedMark()) {
            key = assets::PrivateKey::FromFile(root / "key.pem");
        } else {
            Pack();
        }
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
        if (temporary)
            fs::remove_all(root);
    }

    void Pack() {
        fs::remove_all(root);
        const fs::path content = root / "content";
        fs::create_directories(content / "Code");
        std::ofstream(content / "Code" / "GameLogic.dll", std::ios::binary)
            << ReadBytes(SAMPLE_MODULE);
        nlohmann::json bundles = nlohmann::json::array();
        bundles.push_back(
            {{"name", "code"}, {"include", {"Code/*"}}, {"kind", "bytes"}, {"address", "name"}});
        for (int b = 0; b < kBundles; ++b) {
            const std::string name = "data" + std::to_string(b);
            fs::create_directories(content / name);
            const int64_t assetBytes = CacheBytes() / (int64_t{kBundles} * kAssetsPerBundle);
            for (int i = 0; i < kAssetsPerBundle; ++i) {
                // Hashed assets, as a game's images and tables are, so the
                // manifest carries the format's real hashes whatever their size.
                std::string bytes(static_cast<size_t>(std::max<int64_t>(assetBytes, 8)), '\0');
                uint64_t x =
                    0x9e3779b97f4a7c15ull * static_cast<uint64_t>(b * kAssetsPerBundle + i + 1);
                for (char& c : bytes) {
                    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                    c = static_cast<char>(x);
                }
                std::ofstream(content / name / ("a" + std::to_string(i) + ".bin"), std::ios::binary)
                    << bytes;
            }
            bundles.push_back({{"name", name}, {"include", {name + "/*"}}, {"kind", "bytes"}});
        }
        std::ofstream(content / "package.json") << nlohmann::json{{"bundles", bundles}}.dump();
        assets::Pack({content, "DefaultPackage", "1.0.0", root / "server"}, key);
        fs::remove_all(content);
        std::ofstream(root / "key.pem") << key.Pem();
        std::ofstream(root / "packed") << PackedMark();
    }

    fs::path WriteSettings(const std::string& name, bool bootOnly) const {
        nlohmann::json settings = {
            {"resource",
             {{"playMode", 2},
              {"packageName", "DefaultPackage"},
              {"hostServerURL", server->BaseUrl()},
              {"fallbackHostServerURL", server->BaseUrl()},
              {"cacheFolder", (root / "cache").string()},
              // A million hashed assets make a manifest of about 180 MB.
              {"maxManifestBytes", int64_t{512} << 20},
              {"publicKey", key.Public().Hex()}}},
            {"updateData", {{"enabled", true}, {"url", server->UpdateDataUrl()}}},
            {"code",
             {{"logicAssemblies", {"GameLogic.dll"}},
              {"metadataAssemblies", nlohmann::json::array()},
              {"mainLogicAssembly", "GameLogic.dll"}}},
        };
        if (bootOnly)
            settings["procedures"] = {{"types", {"GameMain.Procedure.ProcedureStartGame"}},
                                      {"entrance", "GameMain.Procedure.ProcedureStartGame"}};
        const fs::path file = root / name;
        std::ofstream(file) << settings.dump(2);
        return file;
    }
};

struct RunResult {
    bool ok = false;
    double finalSeconds = -1;    // when the final procedure's line came, from spawn
    double stopSeconds = -1;     // when the stop line came
    double longestFrameMs = -1;  // as the run reports it
    double cpuMs = -1;           // the process's user and system time
    std::vector<std::pair<std::string, double>> procedures;  // each "[boot]" line and its time
    std::string output;
};

// Runs `manna run` with the arguments in a new process and timestamps its lines.
RunResult RunManna(const std::string& bin, const std::vector<std::string>& args,
                   double timeoutSeconds) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> all = {bin, "run"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    RunResult result;
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return {};
    }
    std::string pending;
    char buffer[65536];
    for (;;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        const double left = timeoutSeconds - bench::SecondsSince(start);
        if (left <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0)
            continue;
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        const double at = bench::SecondsSince(start);
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            result.output += line + "\n";
            if (result.finalSeconds < 0 && line == kFinalLine)
                result.finalSeconds = at;
            if (line.rfind("[boot] ", 0) == 0)
                result.procedures.emplace_back(line.substr(line.rfind('.') + 1), at);
            if (line.rfind("manna run: stopped after", 0) == 0)
                result.stopSeconds = at;
            if (line.rfind(kLongestFrameLine, 0) == 0)
                result.longestFrameMs = std::atof(line.c_str() + std::strlen(kLongestFrameLine));
        }
    }
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

bool Fail(const char* what, const RunResult& run) {
    std::fprintf(stderr, "boot_bench: %s\n%s", what, run.output.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    std::printf("packing %d assets in %d bundles...\n", kBundles * kAssetsPerBundle, kBundles);
    std::fflush(stdout);
    Package package;
    const auto boot = package.WriteSettings("boot.json", false).string();
    const auto idle = package.WriteSettings("idle.json", true).string();

    // Cold: a fresh cache, every bundle downloaded.
    const char* coldEnv = std::getenv("BOOT_COLD_ROUNDS");
    const bool cached = fs::exists(package.root / "cache" / "DefaultPackage" / "manifests");
    const int coldRounds = std::max(cached ? 0 : 1, coldEnv ? std::atoi(coldEnv) : 1);
    const char* baselineEnv = std::getenv("BOOT_BASELINE_MANNA");
    const std::string baselineBin = baselineEnv ? baselineEnv : "";
    std::vector<double> coldLongest, baselineColdLongest;
    for (int round = 0; round < coldRounds; ++round) {
        for (const bool isBaseline : {false, true}) {
            if (isBaseline && baselineBin.empty())
                continue;
            fs::remove_all(package.root / "cache");
            const RunResult cold = RunManna(isBaseline ? baselineBin : std::string(MANNA_BIN),
                                            {"--config", boot, "--until-start"}, 900);
            if (!cold.ok || cold.finalSeconds < 0)
                return Fail("the cold boot did not reach ProcedureStartGame", cold), 1;
            std::printf("cold boot%s (downloads %d bundles): %.2f s, longest frame %.1f ms\n",
                        isBaseline ? " of the baseline build" : "", kBundles, cold.finalSeconds,
                        cold.longestFrameMs);
            std::fflush(stdout);
            (isBaseline ? baselineColdLongest : coldLongest).push_back(cold.longestFrameMs);
        }
    }
    if (coldRounds > 1 || (coldRounds > 0 && !baselineBin.empty())) {
        bench::Print("longest frame of the cold boot", coldLongest, "ms", 16);
        if (!baselineBin.empty())
            bench::Print("the same of the baseline build", baselineColdLongest, "ms");
    }

    // The warm boots of one build: beyond the fixed waits, longest frame, and
    // the time from each procedure's line to the next.
    struct WarmFigures {
        std::vector<double> beyond, longest, cpu;
        std::map<std::string, std::vector<double>> spent;
        std::vector<std::string> order;
        void Add(const RunResult& warm) {
            beyond.push_back((warm.finalSeconds - kFixedWaitSeconds) * 1000);
            longest.push_back(warm.longestFrameMs);
            cpu.push_back(warm.cpuMs);
            if (!warm.procedures.empty()) {
                if (!spent.count("(process start)"))
                    order.insert(order.begin(), "(process start)");
                spent["(process start)"].push_back(warm.procedures[0].second * 1000);
            }
            for (size_t i = 0; i + 1 < warm.procedures.size(); ++i) {
                const auto& [name, at] = warm.procedures[i];
                if (!spent.count(name))
                    order.push_back(name);
                spent[name].push_back((warm.procedures[i + 1].second - at) * 1000);
            }
        }
        void Print(const char* of) const {
            bench::Print(std::string("boot beyond the fixed waits") + of, beyond, "ms", 50);
            bench::Print(std::string("longest frame of the boot") + of, longest, "ms", 16);
            bench::Print(std::string("process CPU of the boot") + of, cpu, "ms");
            std::printf(
                "  where the boot%s's time goes (from each procedure's line to the next):\n", of);
            for (const auto& name : order)
                bench::Print("  " + name, spent.at(name), "ms");
        }
    };
    WarmFigures build, baselineBuild;
    std::vector<double> baseline, baselineLongest;
    for (int round = 0; round < rounds; ++round) {
        const RunResult base = RunManna(
            MANNA_BIN, {"--config", idle, "--seconds", std::to_string(kFixedWaitSeconds)}, 60);
        if (!base.ok || base.stopSeconds < 0)
            return Fail("the baseline run failed", base), 1;
        baseline.push_back((base.stopSeconds - kFixedWaitSeconds) * 1000);
        baselineLongest.push_back(base.longestFrameMs);
        for (const bool isBaseline : {false, true}) {
            if (isBaseline && baselineBin.empty())
                continue;
            const RunResult warm = RunManna(isBaseline ? baselineBin : std::string(MANNA_BIN),
                                            {"--config", boot, "--until-start"}, 60);
            if (!warm.ok || warm.finalSeconds < 0)
                return Fail("a warm boot did not reach ProcedureStartGame", warm), 1;
            (isBaseline ? baselineBuild : build).Add(warm);
        }
    }
    std::printf(
        "warm boot of %d assets / %d bundles (%lld MiB of assets) at 60 fps, fresh process "
        "(%d rounds)\n",
        kBundles * kAssetsPerBundle, kBundles, static_cast<long long>(CacheBytes() >> 20), rounds);
    build.Print("");
    bench::Print("baseline (no boot work) beyond the same time", baseline, "ms");
    bench::Print("longest frame of the baseline", baselineLongest, "ms");
    if (!baselineBin.empty())
        baselineBuild.Print(" of the baseline build");
    return 0;
}

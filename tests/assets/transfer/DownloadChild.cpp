// Test helper: downloads a list of files into a cache and exits 0 once every
// file is verified there, 1 when the download fails, 3 when the cache already
// held a file that does not match its hash (a corrupt file would be served).
//
//   assets_download_child CACHE_DIR BASE_URL LIST_FILE
//   LIST_FILE: one "name size sha256" per line
//
// With "switch", it stores manifests and switches the active record to each
// in turn, for ever ("P_<n>.manifest" holding "manifest <n>", version "<n>").
//
//   assets_download_child switch CACHE_DIR
//
// With "patch", the list also names patches ("patch BUNDLE_NAME SIZE SHA256
// PATCH_NAME PATCH_SIZE PATCH_SHA256 FROM_SHA256" lines beside "bundle NAME
// SIZE SHA256" ones): each bundle the cache lacks comes by its patch where the
// cache holds its base, then whole where a patch could not be used; it exits
// 4 when any patch could not be used (after a kill, none may be lost).
//
//   assets_download_child patch CACHE_DIR BASE_URL LIST_FILE
//
// With "hold", it opens the cache, writes "holding <pid>" and a newline to
// stdout, and sleeps until killed.
//
//   assets_download_child hold CACHE_DIR
//
// Any failure to open the cache prints its error and exits 1.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "platform/assets/transfer/Downloader.h"
#include "platform/assets/transfer/PatchedBundles.h"
#include "platform/engine/Engine.h"

using namespace manna;
namespace fs = std::filesystem;

namespace {

int SwitchForEver(const char* folder) {
    assets::Cache cache(folder);
    for (uint64_t n = 1;; ++n) {
        const std::string version = std::to_string(n);
        cache.StoreManifest("P_" + version + ".manifest", "manifest " + version);
        cache.SaveActive({version, "P_" + version + ".manifest"});
    }
}

int HoldForEver(const char* folder) {
    assets::Cache cache(folder);
    std::printf("holding %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

int Run(int argc, char** argv);

// Runs one downloader to its end; false when it failed.
bool Download(const assets::Cache& cache, assets::DownloaderParams params) {
    engine::Engine engine;
    engine.log().SetSink([](engine::LogType, const std::string&) {});
    auto downloader = assets::Downloader::Create(cache, std::move(params));
    downloader->Begin();
    const auto completion = downloader->completion();
    while (!completion.Done()) {
        engine.Step(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (downloader->status() != assets::DownloadStatus::Succeeded) {
        std::fprintf(stderr, "%s\n", downloader->error().c_str());
        return false;
    }
    return true;
}

int Patched(const char* folder, const char* url, const char* listFile) {
    assets::Cache cache(folder);
    std::ifstream list(listFile);
    std::vector<assets::DownloadFile> missing;
    std::vector<assets::PatchStep> candidates;
    std::string kind;
    while (list >> kind) {
        assets::DownloadFile file;
        list >> file.name >> file.size >> file.sha256;
        if (kind == "bundle") {
            if (!cache.HasBundle(file.sha256, file.size))
                missing.push_back(file);
            continue;
        }
        assets::PatchStep step;
        step.bundle = file;
        step.bundleName = file.name;
        list >> step.patch.name >> step.patch.size >> step.patch.sha256 >> step.from;
        candidates.push_back(step);
    }
    auto plan = assets::PlanPatches(cache, std::move(missing), std::move(candidates));
    assets::DownloaderParams params;
    params.mainUrl = url;
    params.timeoutSeconds = 5;
    params.backoffSeconds = 0.05;
    params.files = plan.files;
    if (!Download(cache, params))
        return 1;
    std::vector<std::string> lines;
    params.files = assets::ApplyPatches(cache, plan.steps, lines);
    for (const auto& line : lines)
        std::fprintf(stderr, "%s\n", line.c_str());
    if (!Download(cache, params))
        return 1;
    return lines.empty() ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

namespace {

int Run(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "switch")
        return SwitchForEver(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "hold")
        return HoldForEver(argv[2]);
    if (argc == 5 && std::string(argv[1]) == "patch")
        return Patched(argv[2], argv[3], argv[4]);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s CACHE_DIR BASE_URL LIST_FILE\n", argv[0]);
        return 2;
    }
    assets::Cache cache(argv[1]);
    for (const auto& entry : fs::directory_iterator(cache.folder() / "bundles")) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.')
            continue;
        if (assets::Cache::Sha256OfFile(entry.path()) + ".bundle" != name) {
            std::fprintf(stderr, "corrupt cached file %s\n", name.c_str());
            return 3;
        }
    }
    assets::DownloaderParams params;
    params.mainUrl = argv[2];
    params.timeoutSeconds = 5;
    params.backoffSeconds = 0.05;
    std::ifstream list(argv[3]);
    assets::DownloadFile file;
    while (list >> file.name >> file.size >> file.sha256)
        params.files.push_back(file);
    return Download(cache, std::move(params)) ? 0 : 1;
}

}  // namespace

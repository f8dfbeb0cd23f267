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
#include "platform/engine/Engine.h"
#include "support/LogCapture.h"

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

    engine::Engine engine;
    const manna::testing::LogCapture quiet(engine.log());
    auto downloader = assets::Downloader::Create(cache, std::move(params));
    downloader->Begin();
    const auto completion = downloader->completion();
    while (!completion.Done()) {
        engine.Step(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (downloader->status() != assets::DownloadStatus::Succeeded) {
        std::fprintf(stderr, "%s\n", downloader->error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

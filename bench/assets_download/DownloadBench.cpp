// Downloads a list of files into a fresh cache with the manna downloader,
// hash verification included, ticking the engine at 60 frames a second as
// the shell does (the downloader made on a worker meanwhile, as the boot
// makes it, and begun inside a frame); prints the files, bytes, times and the longest frame on
// the main thread, and exits 0 once all are verified.
//
//   assets_download_bench CACHE_DIR BASE_URL LIST_FILE
//   LIST_FILE: one "name size sha256" per line

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "platform/assets/transfer/Downloader.h"
#include "platform/engine/Engine.h"

using namespace manna;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s CACHE_DIR BASE_URL LIST_FILE\n", argv[0]);
        return 2;
    }
    assets::DownloaderParams params;
    params.mainUrl = argv[2];
    std::ifstream list(argv[3]);
    assets::DownloadFile file;
    while (list >> file.name >> file.size >> file.sha256)
        params.files.push_back(file);

    // The cache is new: every file is missing. A game learns that from its
    // cache scan, off the main thread, before it creates the downloader.
    params.filesMissing = true;

    engine::Engine engine;
    // Made on a worker, as the game's boot makes it (for 10,000 files the
    // records take more than a frame), while the frames go on; begun in a frame.
    std::shared_ptr<assets::Downloader> downloader;
    std::atomic<bool> made{false};
    std::thread maker([&] {
        downloader = assets::Downloader::Create(assets::Cache(argv[1]), std::move(params));
        made = true;
    });
    // When the last byte arrived, beside when the last file was committed.
    auto start = std::chrono::steady_clock::now();
    double received = 0;
    std::optional<tasks::Completion<assets::DownloadStatus>> completion;
    const auto frame = std::chrono::microseconds(16667);
    auto next = std::chrono::steady_clock::now();
    double longestFrame = 0;
    while (!completion || !completion->Done()) {
        const auto frameStart = std::chrono::steady_clock::now();
        engine.Step(1.0f / 60.0f);
        if (!completion && made) {
            maker.join();
            downloader->SetProgressCallback([&](int32_t, int32_t, int64_t total, int64_t bytes) {
                if (bytes == total && received == 0)
                    received =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                            .count();
            });
            start = std::chrono::steady_clock::now();
            downloader->Begin();
            completion = downloader->completion();
        }
        longestFrame = std::max(
            longestFrame,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count());
        next += frame;
        std::this_thread::sleep_until(next);
    }
    if (downloader->status() != assets::DownloadStatus::Succeeded) {
        std::fprintf(stderr, "%s\n", downloader->error().c_str());
        return 1;
    }
    const double committed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "%d files, %lld bytes: all received at %.2f s, all committed at %.2f s; longest frame "
        "%.1f ms\n",
        downloader->totalDownloadCount(), static_cast<long long>(downloader->totalDownloadBytes()),
        received, committed, longestFrame * 1000);
    return 0;
}

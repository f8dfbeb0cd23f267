#pragma once
// The verified downloader: brings a list of bundles (name, size, SHA-256) from
// a host into a Cache. Each file is streamed into its partial file on its
// transfer lane's thread and hashed as it arrives; a partial left by an earlier
// run resumes with an HTTP Range request, and a server that ignores the range
// (200) or refuses it (416) restarts the file from its first byte. Only a file
// whose size and hash match is renamed into the cache; bundles are not synced
// to disk (why: Downloader.cpp, FlushMoves).
//
// A failed transfer is retried `retry` times with a doubling, randomised
// backoff (honouring "Retry-After" on 429 and 503; RetryBackoff.h), then the
// fallback host gets as many tries; each retry is logged as a warning with its
// cause. A file waiting out a Retry-After gives its slot to the next file; one
// past maxRetryAfterSeconds goes to the fallback host at once (or waits that
// long without one), and once the main host has asked three files to wait the
// rest of the download goes to the fallback host. The first file that fails them all fails the download with its error
// text. A base URL may carry a query string; file names go into its path. Every request is bounded
// by `timeout` (connect; no byte, or a trickle under the low-speed limit, for that long), so the
// download never hangs past it. Free disk space is checked at Begin; a shortfall fails at once.
//
// Counters are readable at any time on the main thread; callbacks and the
// completion run on the main thread inside the frame of the engine that was
// current at Begin. Destroying the downloader cancels its transfers.
// Create may run on any thread (it checks the cache for every file, and for
// thousands of them that takes more than a frame); the rest is main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets/cache/Cache.h"
#include "platform/tasks/Completion.h"

namespace manna::assets {

struct DownloadFile {
    std::string name;  // the file name on the host (the URL's last segment)
    int64_t size = 0;
    std::string sha256;
};

enum class DownloadStatus : int32_t { None = 0, Processing = 1, Succeeded = 2, Failed = 3 };
const char* ToString(DownloadStatus status);

struct DownloaderParams {
    std::vector<DownloadFile> files;
    // Base URLs of the package on the hosts: a file's URL is base + "/" + name.
    std::string mainUrl;
    std::string fallbackUrl;  // empty: no fallback
    int32_t maxConcurrent = 10;
    int32_t retry = 3;
    double timeoutSeconds = 60;
    double backoffSeconds = 0.5;  // wait before the first retry; doubles, at most 8 s, randomised
    // The longest Retry-After waited for; a longer one sends the file to the
    // fallback host, or (without one) waits this long.
    double maxRetryAfterSeconds = 60;
    // A transfer slower than this over a whole timeout fails like a stalled one.
    double lowSpeedBytesPerSecond = 1024;
    // The files are known to be missing from the cache (found so off the main
    // thread): Create does not check them again.
    bool filesMissing = false;
    // What a file is to a person ("bundle 'code' of Game 1.0.1"), named in
    // its failure beside the file name; none: the file name alone.
    std::function<std::string(const std::string& fileName)> describeFile;
    // Free bytes of the file system holding a folder; default DiskSpace::FreeBytes.
    std::function<std::optional<uint64_t>(const std::filesystem::path&)> freeSpace;
};

class Downloader {
public:
    // (totalDownloadCount, currentDownloadCount, totalDownloadBytes, currentDownloadBytes)
    using ProgressCallback = std::function<void(int32_t, int32_t, int64_t, int64_t)>;
    // (fileName, error)
    using ErrorCallback = std::function<void(const std::string&, const std::string&)>;

    // Files already in the cache, and repeats of one hash, are left out of the
    // totals; each file left is checked here (name, hash, size), so Begin
    // fails at once on the first one that cannot be downloaded. Nothing starts
    // before Begin. Any thread.
    static std::shared_ptr<Downloader> Create(Cache cache, DownloaderParams params);
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    int32_t totalDownloadCount() const;
    int32_t currentDownloadCount() const;
    int64_t totalDownloadBytes() const;
    int64_t currentDownloadBytes() const;
    float progress() const;  // 0 to 1; 1 once succeeded
    DownloadStatus status() const;
    const std::string& error() const;  // the failing file's error text

    // Progress: at most once per frame while bytes arrive, and after each file.
    void SetProgressCallback(ProgressCallback callback);
    // Error: once, for the file that failed the download.
    void SetErrorCallback(ErrorCallback callback);

    // Starts the download; later calls do nothing. With nothing to download it
    // succeeds at once. Needs a running engine.
    void Begin();
    // Stops every transfer; the download fails with "Download cancelled".
    // Partials stay for a later resume.
    void Cancel();

    // Shutdown: cancels, waits until no transfer or file job of this download
    // runs, and drops the callbacks and the completion's continuations
    // without running them (they often hold this downloader). Main thread.
    void Abandon();

    // Resolved with Succeeded or Failed once every transfer has stopped.
    tasks::Completion<DownloadStatus> completion() const;

    struct State;

private:
    explicit Downloader(std::shared_ptr<State> state);
    void WaitIdle();
    std::shared_ptr<State> state_;
};

}  // namespace manna::assets

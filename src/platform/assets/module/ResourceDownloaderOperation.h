#pragma once
// The resource module's downloader: every bundle the active manifest needs and
// the cache lacks. Created idle; BeginDownload starts it. Counts and bytes are
// readable at any time; the callbacks run on the main thread inside the frame.
// The operation fails with the failing file's error text after that file's
// retries and the fallback host are used up; it never hangs past its timeouts.
// Copies share one state. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/assets/module/AssetOperation.h"

namespace manna::assets {

struct DownloaderLimits {
    int32_t maxConcurrent = 10;   // transfers at once
    int32_t retry = 3;            // retries of a failed file before the fallback host
    int32_t timeoutSeconds = 60;  // per request
    double backoffSeconds = 0.5;  // wait before the first retry; doubles, randomised
    // The longest server-asked wait (Retry-After) honoured; a longer one goes
    // to the fallback host, or waits this long.
    int32_t maxRetryAfterSeconds = 60;
};

class ResourceDownloaderOperation : public AsyncOperation {
public:
    // (totalDownloadCount, currentDownloadCount, totalDownloadBytes, currentDownloadBytes)
    using DownloadProgressCallback = std::function<void(int32_t, int32_t, int64_t, int64_t)>;
    // (fileName, error)
    using DownloadErrorCallback = std::function<void(const std::string&, const std::string&)>;

    // The engine side of a download, supplied by the resource module. begin
    // gets the operation it drives (so the driver need not hold it).
    struct Driver {
        std::function<void(const ResourceDownloaderOperation&)> begin;
    };

    ResourceDownloaderOperation();

    int32_t totalDownloadCount() const { return state_->totalCount; }
    int32_t currentDownloadCount() const { return state_->currentCount; }
    int64_t totalDownloadBytes() const { return state_->totalBytes; }
    int64_t currentDownloadBytes() const { return state_->currentBytes; }

    void SetOnDownloadProgressCallback(DownloadProgressCallback cb) const {
        state_->onProgress = std::move(cb);
    }
    void SetOnDownloadErrorCallback(DownloadErrorCallback cb) const {
        state_->onError = std::move(cb);
    }

    // Starts the transfers; a second call does nothing. With nothing to
    // download the operation succeeds at once.
    void BeginDownload() const;
    bool IsBegun() const { return state_->begun; }

    // --- producer side (the resource module) ---
    void SetTotals(int32_t count, int64_t bytes) const;
    void SetDriver(Driver driver) const { state_->driver = std::move(driver); }
    // Updates the counters and calls the progress callback.
    void ReportProgress(int32_t currentCount, int64_t currentBytes) const;
    void ReportError(const std::string& fileName, const std::string& error) const;

private:
    struct State {
        int32_t totalCount = 0;
        int32_t currentCount = 0;
        int64_t totalBytes = 0;
        int64_t currentBytes = 0;
        bool begun = false;
        DownloadProgressCallback onProgress;
        DownloadErrorCallback onError;
        Driver driver;
    };
    std::shared_ptr<State> state_;
};

}  // namespace manna::assets

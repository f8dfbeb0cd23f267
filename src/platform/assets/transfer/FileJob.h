#pragma once
// One file of a download (Downloader.h); internal to transfer/.

#include <memory>
#include <string>
#include <vector>

#include "platform/assets/format/Sha256.h"
#include "platform/assets/transfer/DownloaderState.h"
#include "platform/framework/HttpClient.h"

namespace manna::assets {

// One file's transfer. Its request's lane thread hashes the body and writes it
// to the partial file as it arrives, straight from the receive buffer, then
// runs what follows the end of the request (verify, retry, end): a file's
// bytes never wait for, or wake, another thread. The open, the resume hash and
// the rename run on their own threads; each hand-off passes through a lock (a
// queue's or the HTTP client's), so no two threads touch the job's file state
// at once.
struct FileJob : std::enable_shared_from_this<FileJob> {
    std::shared_ptr<Downloader::State> state;
    DownloadFile file;
    int fd = -1;
    int attempt = 0;         // failed attempts on the current host
    int host = 0;            // 0 main, 1 fallback
    bool holdsSlot = false;  // one of the maxConcurrent transfer slots
    std::string url;

    // --- the lane thread during a request ---
    int64_t written = 0;        // bytes received: in the partial, then in pending
    std::vector<char> pending;  // the last bytes received, not yet written
    Sha256 hasher;              // over every byte received
    bool restartFromZero = false;
    std::string attemptError;
    int32_t attemptStatus = 0;      // the HTTP status of the last answer, 0 for none
    std::string attemptRetryAfter;  // its Retry-After header
    bool writeFailed = false;
    bool writeFatal = false;  // a retry cannot help (the file-size limit)

    const std::string& Base() const {
        return host == 0 ? state->params.mainUrl : state->params.fallbackUrl;
    }

    void Prepare();
    void Request(double delaySeconds);
    void ToFallback(const std::string& why);
    bool OnHead(const framework::HttpHead& head);
    bool OnBody(const char* data, size_t size);
    void Ended(const framework::HttpOutcome& outcome);
    bool Keep(const char* data, size_t size);
    bool Flush();
    bool WriteAt(const char* data, size_t size, int64_t offset);
    void Verify();
    void Committed();
    void Retry();
    void Truncate();
    void End();
    void Fail(const std::string& why);
};

}  // namespace manna::assets

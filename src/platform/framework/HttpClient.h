#pragma once
// The framework's HTTP client, shared by every request of the process (the
// framework's GET and the asset downloader's streamed transfers): a few
// transfer lanes, each a libcurl multi handle driven by its own thread with its
// own connections (HttpTransferLane.h). A request runs on one lane from start
// to end. TLS peer and host verification stay
// on; only http and https URLs are followed, and a redirect never lowers the
// scheme: a transfer that started on https follows only https redirects.
//
// Two forms:
//  - Get: a whole response in memory, delivered on the main thread inside the
//    frame (posted through the engine current when the request was made), as a
//    callback or as a Completion a task awaits. The engine must outlive its
//    pending requests (CancelAll before tearing it down).
//  - Start: a streamed transfer whose callbacks run on its lane's thread;
//    the caller posts to the main thread itself. Callbacks of different
//    requests may run at the same time on different lanes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/tasks/Completion.h"
#include "platform/tasks/Task.h"

namespace manna::framework {

struct HttpResponse {
    int32_t statusCode = 0;  // 0 when no response arrived
    std::string body;
    std::string error;  // empty when a response arrived and the transfer finished
    bool timedOut = false;
    bool tooLarge = false;   // stopped at the body limit ("the response is larger than N bytes")
    bool cancelled = false;  // stopped from outside (Cancel, CancelAll at shutdown): never retried
    std::string retryAfter;  // the Retry-After header, empty when absent

    bool Ok() const { return error.empty() && statusCode >= 200 && statusCode < 300; }
};

// A GET failure that the caller treats as an error (transport or HTTP status).
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The head of a streamed response (final status, after redirects).
struct HttpHead {
    int32_t statusCode = 0;
    int64_t contentLength = -1;  // -1 when the server did not say
    std::string contentRange;    // the Content-Range header, empty when absent
    std::string retryAfter;      // the Retry-After header, empty when absent
};

// A whole-body GET. Every response has a size limit: the transfer stops as
// soon as the announced length or the bytes received pass maxBodyBytes, so an
// endless body never grows the process.
struct HttpGetRequest {
    std::string url;
    double timeoutSeconds = 60;  // the whole request, connect included
    int64_t maxBodyBytes = 1 << 20;
    double delaySeconds = 0;  // starts after this wait (retry backoff)
};

// How a streamed transfer ended.
struct HttpOutcome {
    int32_t statusCode = 0;
    std::string error;      // empty when the transfer finished cleanly
    bool timedOut = false;  // total, connect or stall timeout
    bool aborted = false;   // stopped by a callback or by Cancel
};

struct HttpStreamRequest {
    std::string url;
    // PEM file of the certificate authorities to trust instead of the
    // system's (a private CDN's own authority); empty: the system's.
    std::string caFile;
    double connectTimeoutSeconds = 60;
    double totalTimeoutSeconds = 0;  // 0: no limit on the whole transfer
    // Fails the transfer when no byte arrives for this long, so a stalled
    // server cannot hold it past its timeout; 0: off.
    double stallTimeoutSeconds = 0;
    // With a stall timeout: also fails the transfer when fewer than this many
    // bytes a second arrived over a whole stall-timeout window, so a trickle
    // cannot hold it for ever either; 0: only a full stall fails it.
    double lowSpeedBytesPerSecond = 0;
    int64_t rangeStart = 0;   // > 0: asks for the bytes from this offset on
    double delaySeconds = 0;  // starts after this wait (retry backoff)
    // Once set, the transfer stops as if cancelled (onDone, aborted), also
    // while it waits out its delay or before it begins; whoever sets it calls
    // CheckStops. Lets a caller stop all its transfers without keeping ids.
    std::shared_ptr<const std::atomic<bool>> stop;

    // All three run on the request's lane thread, never concurrently for one
    // request.
    // onHead: the final status and headers; false stops the transfer (aborted).
    std::function<bool(const HttpHead&)> onHead;
    // onBody: the next body bytes; false stops the transfer (aborted).
    std::function<bool(const char* data, size_t size)> onBody;
    // onDone: always called exactly once, last.
    std::function<void(const HttpOutcome&)> onDone;
};

class HttpClient {
public:
    // laneCount 0: one lane for every two cores the process may run on, two
    // to four.
    explicit HttpClient(unsigned laneCount = 0);
    ~HttpClient();  // cancels what is pending (onDone runs, aborted) and joins
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The process-wide client; its transfer threads start on first use.
    static HttpClient& Shared();
    // Begins opening libcurl on a thread of its own and returns at once, so
    // that the first request does not wait for it. Any thread.
    static void Preload();

    // GET of url; the whole request (connect included) is limited to
    // timeoutSeconds. Main thread, with an engine running. done gets the
    // response to keep: a body of megabytes is moved, not copied, in the frame.
    void Get(HttpGetRequest request, std::function<void(HttpResponse)> done);
    void Get(const std::string& url, double timeoutSeconds, std::function<void(HttpResponse)> done);
    tasks::Completion<HttpResponse> Get(HttpGetRequest request);

    // The framework's text GET: the body of a 2xx answer of at most
    // maxBodyBytes. A timeout writes a warning and yields an empty text; a
    // transport failure, a larger body or another status raises HttpError
    // naming the URL and the cause.
    static tasks::Task<std::string> GetText(std::string url, double timeoutSeconds,
                                            int64_t maxBodyBytes = 64 * 1024);

    // Starts a streamed transfer; returns its id. Any thread; from a transfer
    // callback the request goes to the caller's own lane.
    uint64_t Start(HttpStreamRequest request);
    // Stops a transfer; its onDone still runs (aborted) unless it already ran.
    // Any thread.
    void Cancel(uint64_t id);
    // Stops the transfers whose stop flag is set, at once. Any thread.
    void CheckStops();
    // Stops every transfer and returns once their onDone callbacks have run.
    // Not from a transfer callback.
    void CancelAll();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace manna::framework

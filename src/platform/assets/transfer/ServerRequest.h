#pragma once
// One small file fetched whole from the resource hosts: a version file, a
// manifest, a signature, or a bundle in web mode. A transient failure (no
// answer, a timeout, 408, 429, 5xx) is retried on the same host `retry` times
// with the randomised doubling backoff (RetryBackoff.h), honouring
// "Retry-After"; then, or at once after a permanent failure (such as 404), the
// next host gets as many tries. Every retry and every change of host is logged
// as a warning with its cause. All attempts share one deadline, and each
// attempt has a timeout of its own; a host with another after it may use only
// its share of the time left (the time left over the hosts left), so a host
// that stalls leaves the next one time to answer. A Retry-After longer than
// maxRetryAfterSeconds, or than the host's share allows, sends the request to
// the next host at once, or, on the last host, is waited for as long as the
// deadline allows; the line says which. The body is limited to maxBytes while
// it is received. The error names each host's last failure:
// "'http://a/P/P.version': HTTP 500 (4 attempts); 'http://b/...': ...".
// Main thread, with an engine running; done runs on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/transfer/RetryBackoff.h"

namespace manna::engine {
class Clock;
}

namespace manna::assets {

// Body limits of the small files: a version file is one version string, a
// signature 64 bytes.
constexpr int64_t kMaxVersionFileBytes = 4 * 1024;
constexpr int64_t kMaxSignatureFileBytes = 4 * 1024;

struct ServerRequestParams {
    std::vector<std::string> urls;     // the file on each host, in the order tried
    double deadline = 0;               // on the clock given to Start
    double attemptTimeoutSeconds = 0;  // each attempt's limit; 0: the time left
    int32_t retry = 3;                 // retries per host after the first try
    double backoffSeconds = 0.5;       // base of the doubling backoff
    double maxRetryAfterSeconds = kMaxRetryAfterSeconds;  // the longest Retry-After waited
    int64_t maxBytes = 1 << 20;                           // the body limit
};

class ServerRequest {
public:
    // (body, error): error empty on success.
    using Done = std::function<void(std::string body, std::string error)>;

    // Starts the request; done runs once, unless alive has expired or is
    // false by then. The clock must outlive the request.
    static void Start(ServerRequestParams params, const engine::Clock& clock,
                      std::weak_ptr<bool> alive, Done done);
};

}  // namespace manna::assets

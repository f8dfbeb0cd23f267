#include "platform/assets/transfer/ServerRequest.h"

#include <fmt/format.h>

#include "platform/assets/transfer/RetryBackoff.h"
#include "platform/engine/Clock.h"
#include "platform/framework/HttpClient.h"
#include "platform/framework/Log.h"

namespace manna::assets {

namespace {

// Below this, a further attempt could not reasonably finish before the deadline.
constexpr double kLeastAttemptSeconds = 0.05;

std::string DescribeFailure(const framework::HttpResponse& r, double timeoutSeconds) {
    if (r.timedOut)
        return fmt::format("timed out after {:.3g} s", timeoutSeconds);
    if (!r.error.empty())
        return r.error;
    return fmt::format("HTTP {}", r.statusCode);
}

bool IsTransient(const framework::HttpResponse& r) {
    if (r.tooLarge || r.cancelled)
        return false;
    return r.timedOut || !r.error.empty() ? true : IsTransientStatus(r.statusCode);
}

struct RetryingRequest : std::enable_shared_from_this<RetryingRequest> {
    ServerRequestParams params;
    const engine::Clock* clock = nullptr;
    std::weak_ptr<bool> alive;
    ServerRequest::Done done;
    size_t host = 0;
    int32_t retries = 0;  // on the current host
    std::string errors;   // of the hosts given up on

    void Attempt(double delaySeconds) {
        const std::string& url = params.urls[host];
        const double timeout = params.deadline - clock->Now() - delaySeconds;
        if (timeout < kLeastAttemptSeconds)
            return Finish(fmt::format("'{}': no time left before the deadline", url));
        framework::HttpGetRequest request;
        request.url = url;
        request.timeoutSeconds = timeout;
        request.maxBodyBytes = params.maxBytes;
        request.delaySeconds = delaySeconds;
        framework::HttpClient::Shared().Get(
            std::move(request), [self = shared_from_this(), timeout](framework::HttpResponse r) {
                self->Answered(r, timeout);
            });
    }

    void Answered(framework::HttpResponse& r, double timeout) {
        auto a = alive.lock();
        if (!a || !*a)
            return;
        if (r.Ok())
            return done(std::move(r.body), {});
        const std::string& url = params.urls[host];
        const std::string cause = DescribeFailure(r, timeout);
        if (r.cancelled)
            return Finish(fmt::format("'{}': {}", url, cause));  // shutting down: no retry
        if (IsTransient(r) && retries < params.retry) {
            const double wait =
                RetryWaitSeconds(params.backoffSeconds, retries + 1, r.statusCode, r.retryAfter);
            if (params.deadline - clock->Now() - wait >= kLeastAttemptSeconds) {
                ++retries;
                framework::Log::Warning(
                    fmt::format("Retrying '{}' in {:.2f} s (retry {} of {}): {}", url, wait,
                                retries, params.retry, cause));
                return Attempt(wait);
            }
        }
        const std::string failed =
            retries > 0 ? fmt::format("'{}': {} ({} attempts)", url, cause, retries + 1)
                        : fmt::format("'{}': {}", url, cause);
        if (host + 1 >= params.urls.size())
            return Finish(failed);
        errors += failed + "; ";
        ++host;
        retries = 0;
        framework::Log::Warning(
            fmt::format("Trying the fallback host '{}' after {}", params.urls[host], failed));
        Attempt(0);
    }

    void Finish(const std::string& last) {
        auto a = alive.lock();
        if (!a || !*a)
            return;
        done({}, errors + last);
    }
};

}  // namespace

void ServerRequest::Start(ServerRequestParams params, const engine::Clock& clock,
                          std::weak_ptr<bool> alive, Done done) {
    auto flow = std::make_shared<RetryingRequest>();
    flow->params = std::move(params);
    flow->clock = &clock;
    flow->alive = std::move(alive);
    flow->done = std::move(done);
    if (flow->params.urls.empty())
        return flow->Finish("no resource host configured");
    flow->Attempt(0);
}

}  // namespace manna::assets

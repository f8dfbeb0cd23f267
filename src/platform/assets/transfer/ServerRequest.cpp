#include "platform/assets/transfer/ServerRequest.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/assets/transfer/RetryBackoff.h"
#include "platform/core/UrlText.h"
#include "platform/engine/Clock.h"
#include "platform/framework/HttpClient.h"
#include "platform/framework/Log.h"

namespace manna::assets {

namespace {

// Below this, a further attempt could not reasonably finish before the deadline.
constexpr double kLeastAttemptSeconds = 0.05;
// A Retry-After wait cut short by the deadline leaves at least this much (or
// the attempt timeout, when shorter) for the attempt after it.
constexpr double kAttemptAfterWaitSeconds = 1.0;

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

std::string Shown(const std::string& url) {
    return core::RedactUrl(url);
}

struct RetryingRequest : std::enable_shared_from_this<RetryingRequest> {
    ServerRequestParams params;
    const engine::Clock* clock = nullptr;
    std::weak_ptr<bool> alive;
    ServerRequest::Done done;
    size_t host = 0;
    int32_t retries = 0;      // on the current host
    double hostDeadline = 0;  // the current host's share of the time
    std::string errors;       // of the hosts given up on

    bool LastHost() const { return host + 1 >= params.urls.size(); }
    double HostDeadline() const { return LastHost() ? params.deadline : hostDeadline; }

    // The current host gets an even share of what is left, so the ones after
    // it have time to answer when it stalls; the last host gets the rest.
    void StartHost() {
        const double now = clock->Now();
        const double hostsLeft = static_cast<double>(params.urls.size() - host);
        hostDeadline = now + std::max(0.0, params.deadline - now) / hostsLeft;
        retries = 0;
    }

    void Attempt(double delaySeconds) {
        const std::string& url = params.urls[host];
        double timeout = HostDeadline() - clock->Now() - delaySeconds;
        if (params.attemptTimeoutSeconds > 0)
            timeout = std::min(timeout, params.attemptTimeoutSeconds);
        if (timeout < kLeastAttemptSeconds)
            return NextHost(fmt::format("'{}': no time left before the deadline", Shown(url)));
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
        const std::string url = Shown(params.urls[host]);  // for the lines only
        std::string cause = DescribeFailure(r, timeout);
        if (r.cancelled)
            return Finish(fmt::format("'{}': {}", url, cause));  // shutting down: no retry
        if (IsTransient(r) && retries < params.retry) {
            const RetryWait plan = PlanRetryWait(params.backoffSeconds, retries + 1, r.statusCode,
                                                 r.retryAfter, params.maxRetryAfterSeconds);
            const double left = HostDeadline() - clock->Now();
            double wait = plan.seconds;
            std::string how;
            if (plan.askedSeconds) {
                const std::string asked = fmt::format("{}, asked to wait {} (Retry-After)", cause,
                                                      DescribeRetryAfter(*plan.askedSeconds));
                const double attempt =
                    params.attemptTimeoutSeconds > 0
                        ? std::min(params.attemptTimeoutSeconds, kAttemptAfterWaitSeconds)
                        : kAttemptAfterWaitSeconds;
                if (!LastHost() && (plan.capped || wait > left - attempt)) {
                    // Another host can answer now: no waiting at all.
                    cause = asked + (plan.capped ? fmt::format(", over the {:.0f} s limit",
                                                               params.maxRetryAfterSeconds)
                                                 : ", past this host's time");
                    return NextHost(fmt::format("'{}': {}", url, cause));
                }
                how = asked;
                if (wait > left - attempt) {
                    wait = left - attempt;
                    how += ", waiting only until shortly before the deadline";
                } else if (plan.capped) {
                    how += fmt::format(", waiting the {:.0f} s limit", params.maxRetryAfterSeconds);
                }
            }
            if (left - wait >= kLeastAttemptSeconds && wait >= 0) {
                ++retries;
                framework::Log::Warning(
                    fmt::format("Retrying '{}' in {:.2f} s (retry {} of {}): {}", url, wait,
                                retries, params.retry, how.empty() ? cause : how));
                return Attempt(wait);
            }
        }
        NextHost(retries > 0 ? fmt::format("'{}': {} ({} attempts)", url, cause, retries + 1)
                             : fmt::format("'{}': {}", url, cause));
    }

    void NextHost(const std::string& failed) {
        if (LastHost())
            return Finish(failed);
        errors += failed + "; ";
        ++host;
        StartHost();
        framework::Log::Warning(fmt::format("Trying the fallback host '{}' after {}",
                                            Shown(params.urls[host]), failed));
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
    flow->StartHost();
    flow->Attempt(0);
}

}  // namespace manna::assets

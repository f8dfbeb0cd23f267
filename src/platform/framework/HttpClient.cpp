#include "platform/framework/HttpClient.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/core/UrlText.h"
#include "platform/engine/Engine.h"
#include "platform/framework/CurlLibrary.h"
#include "platform/framework/HttpTransferLane.h"
#include "platform/framework/Log.h"
#include "platform/threads/WorkerPool.h"

namespace manna::framework {

namespace {

// One lane for every two cores the process may run on (its affinity, not the
// machine's), two to four: a transfer thread is bound by its receive copies
// and system calls, so one for all transfers caps a download at one core. On
// five cores three lanes took 15% less time than two, and four no less than
// three: more only compete with the disk and the server.
unsigned DefaultLaneCount() {
    return std::clamp((threads::WorkerPool::UsableCores() + 1) / 2, 2u, 4u);
}

}  // namespace

struct HttpClient::Impl {
    std::vector<std::unique_ptr<HttpTransferLane>> lanes;
    std::atomic<uint64_t> nextId{1};
    std::atomic<size_t> nextLane{0};

    explicit Impl(unsigned laneCount) {
        for (unsigned i = 0; i < std::max(1u, laneCount); ++i)
            lanes.push_back(std::make_unique<HttpTransferLane>());
    }

    // The calling lane when a callback starts the next request (its own
    // connections, no wake-up); else the least busy, taking turns on ties.
    size_t ChooseLane() {
        const size_t count = lanes.size();
        if (HttpTransferLane* current = HttpTransferLane::Current()) {
            for (size_t i = 0; i < count; ++i)
                if (lanes[i].get() == current)
                    return i;
        }
        const size_t first = nextLane.fetch_add(1, std::memory_order_relaxed);
        size_t best = first % count;
        for (size_t k = 1; k < count; ++k) {
            const size_t i = (first + k) % count;
            if (lanes[i]->Load() < lanes[best]->Load())
                best = i;
        }
        return best;
    }
};

HttpClient::HttpClient(unsigned laneCount)
    : impl_(std::make_unique<Impl>(laneCount ? laneCount : DefaultLaneCount())) {}
HttpClient::~HttpClient() = default;

HttpClient& HttpClient::Shared() {
    static HttpClient client;
    return client;
}

void HttpClient::Preload() {
    CurlLibrary::Preload();
}

uint64_t HttpClient::Start(HttpStreamRequest request) {
    const size_t lane = impl_->ChooseLane();
    // The id names its lane, so Cancel finds it without a table.
    const uint64_t id = impl_->nextId.fetch_add(1) * impl_->lanes.size() + lane;
    impl_->lanes[lane]->Start(id, std::move(request));
    return id;
}

void HttpClient::Cancel(uint64_t id) {
    impl_->lanes[id % impl_->lanes.size()]->Cancel(id);
}

void HttpClient::CheckStops() {
    for (auto& lane : impl_->lanes)
        lane->CheckStops();
}

void HttpClient::CancelAll() {
    for (auto& lane : impl_->lanes)
        lane->CancelAll();
}

void HttpClient::Get(HttpGetRequest get, std::function<void(HttpResponse)> done) {
    // The engine's queue, not the engine: a transfer may end after it is gone.
    auto mainQueue = engine::Engine::Require().mainQueue();
    auto response = std::make_shared<HttpResponse>();
    const int64_t limit = std::max<int64_t>(0, get.maxBodyBytes);
    HttpStreamRequest request;
    request.url = std::move(get.url);
    request.connectTimeoutSeconds = get.timeoutSeconds;
    request.totalTimeoutSeconds = get.timeoutSeconds;
    request.delaySeconds = get.delaySeconds;
    request.onHead = [response, limit](const HttpHead& head) {
        response->retryAfter = head.retryAfter;
        response->tooLarge = head.contentLength > limit;
        return !response->tooLarge;
    };
    request.onBody = [response, limit](const char* data, size_t size) {
        if (static_cast<int64_t>(response->body.size() + size) > limit) {
            response->tooLarge = true;
            return false;
        }
        response->body.append(data, size);
        return true;
    };
    request.onDone = [mainQueue, response, limit,
                      done = std::move(done)](const HttpOutcome& outcome) {
        response->statusCode = outcome.statusCode;
        response->error = outcome.error;
        response->timedOut = outcome.timedOut;
        response->cancelled = outcome.aborted && !response->tooLarge;
        if (response->tooLarge) {
            response->body.clear();
            response->error = fmt::format("the response is larger than {} bytes", limit);
        }
        mainQueue->Post([response, done] { done(std::move(*response)); });
    };
    Start(std::move(request));
}

void HttpClient::Get(const std::string& url, double timeoutSeconds,
                     std::function<void(HttpResponse)> done) {
    HttpGetRequest request;
    request.url = url;
    request.timeoutSeconds = timeoutSeconds;
    Get(std::move(request), std::move(done));
}

tasks::Completion<HttpResponse> HttpClient::Get(HttpGetRequest request) {
    tasks::Completion<HttpResponse> completion;
    Get(std::move(request),
        [completion](HttpResponse r) mutable { completion.Resolve(std::move(r)); });
    return completion;
}

tasks::Task<std::string> HttpClient::GetText(std::string url, double timeoutSeconds,
                                             int64_t maxBodyBytes) {
    HttpGetRequest request;
    request.url = url;
    request.timeoutSeconds = timeoutSeconds;
    request.maxBodyBytes = maxBodyBytes;
    const HttpResponse r = co_await Shared().Get(std::move(request));
    if (r.timedOut) {
        Log::Warning(fmt::format("HTTP GET '{}' timed out after {} s", core::RedactUrl(url),
                                 timeoutSeconds));
        co_return std::string();
    }
    if (!r.error.empty())
        throw HttpError(fmt::format("Failed to fetch '{}': {}", core::RedactUrl(url), r.error));
    if (r.statusCode < 200 || r.statusCode >= 300)
        throw HttpError(
            fmt::format("Failed to fetch '{}': HTTP {}", core::RedactUrl(url), r.statusCode));
    co_return r.body;
}

}  // namespace manna::framework

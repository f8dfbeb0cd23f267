#pragma once
// One transfer thread of the HTTP client: a libcurl multi handle with its own
// connections, driven by its own thread. Every callback of a request runs on
// the thread of the lane that took it. Internal to HttpClient, which spreads
// requests over its lanes; thread-safe.

#include <cstdint>
#include <memory>

#include "platform/framework/HttpClient.h"

namespace manna::framework {

class HttpTransferLane {
public:
    HttpTransferLane();
    ~HttpTransferLane();  // cancels what is pending (onDone runs, aborted) and joins
    HttpTransferLane(const HttpTransferLane&) = delete;
    HttpTransferLane& operator=(const HttpTransferLane&) = delete;

    // The lane whose thread is calling, or null.
    static HttpTransferLane* Current();

    // Queues a transfer under id. From the lane's own thread (a callback
    // starting the next request) it starts before the lane polls again, with
    // no wake-up. Any thread.
    void Start(uint64_t id, HttpStreamRequest request);
    // Stops a transfer; its onDone still runs (aborted) unless it already ran.
    void Cancel(uint64_t id);
    // Stops every transfer and returns once their onDone callbacks have run.
    // Not from a transfer callback.
    void CancelAll();
    // Makes the lane look at its transfers' stop flags now.
    void CheckStops();
    // Transfers queued or running, for choosing the least busy lane.
    int Load() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace manna::framework

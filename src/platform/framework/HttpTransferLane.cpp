#include "platform/framework/HttpTransferLane.h"

#include <fmt/format.h>

#include <strings.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/framework/CurlLibrary.h"

namespace manna::framework {

namespace {

using Clock = std::chrono::steady_clock;

// Large enough that a loopback transfer is not bound by callback overhead.
constexpr long kBufferSize = 512 * 1024;

// Never below 1, because libcurl reads a timeout of 0 as its default or as no limit: 0.0004 s
// becomes 1 ms, 2.5 s becomes 2500.
long Millis(double seconds) {
    return static_cast<long>(std::max(1.0, seconds * 1000.0));
}

// Ignores case, since servers may write header names in any case. The name passed in includes its
// colon.
bool StartsWithHeader(const char* line, size_t size, const char* name, size_t nameLen) {
    return size > nameLen && strncasecmp(line, name, nameLen) == 0;
}

// Keeps the span from the first non-blank to the last character that is neither blank nor line
// ending: after "Content-Length:" the rest is " 42" plus the line ending, so first is 1, last is 2
// and the result "42".
std::string HeaderValue(const char* line, size_t size, size_t nameLen) {
    std::string value(line + nameLen, size - nameLen);
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return value.substr(first, last - first + 1);
}

// Opened by the lane's constructor, so later calls cannot fail.
const CurlApi& Curl() {
    return CurlLibrary::Get();
}

// Set by a lane's thread when it starts running and null on other threads; this is how Start tells
// a callback from an outside caller.
thread_local HttpTransferLane* t_currentLane = nullptr;

}  // namespace

struct HttpTransferLane::Impl {
    // One request from Start to onDone. libcurl holds raw pointers to it and to its errorText, so
    // it lives behind a unique_ptr: moving it between lists must not change its address.
    struct Transfer {
        uint64_t id = 0;
        HttpStreamRequest request;
        CURL* easy = nullptr;
        char errorText[CURL_ERROR_SIZE] = {};
        Clock::time_point due;
        Clock::time_point lastActivity;
        Clock::time_point windowStart;  // the low-speed window
        int64_t received = 0;
        // Value of received when the low-speed window opened; the difference is what arrived
        // during the window.
        int64_t windowReceived = 0;
        HttpHead head;
        // Belongs to the current header block only; a 3xx block without a Location is final and
        // goes to onHead.
        bool sawLocation = false;
        bool secure = false;      // started on https
        bool redirected = false;  // a redirect answer was seen
        bool headDelivered = false;
        bool stoppedByCallback = false;
    };

    std::mutex mutex;
    std::condition_variable settled;
    std::vector<std::unique_ptr<Transfer>> incoming;
    std::vector<uint64_t> cancels;
    // Generation counters: CancelAll raises the first and waits until the second reaches the value
    // it got. If calls 1 and 2 come before the lane looks, one sweep sets cancelAllDone to 2 and
    // releases both.
    uint64_t cancelAllRequested = 0;
    uint64_t cancelAllDone = 0;
    bool stopping = false;
    // Transfers handed over and not yet finished. It only guides the choice of a lane, so relaxed
    // ordering and a slightly stale value are enough.
    std::atomic<int> load{0};
    // A request started by the transfer thread itself (a callback starting
    // the next file): the loop takes it before it polls again, so it needs no
    // wake-up through the socket.
    std::atomic<bool> startedFromInside{false};

    CURLM* multi = nullptr;
    std::thread thread;

    // Owned by the transfer thread.
    std::vector<std::unique_ptr<Transfer>> waiting;
    // Keyed by easy handle, because that is what libcurl's completion message carries.
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
    // Handles of ended transfers, for the next: a new handle allocates its
    // receive buffer afresh, which for many small files costs more than the
    // transfer. Kept by CA file, the one option that cannot be set back.
    struct SpareHandle {
        CURL* easy = nullptr;
        std::string caFile;
    };
    std::vector<SpareHandle> spares;
    static constexpr size_t kMaxSpares = 32;

    Impl() {
        try {
            multi = Curl().multi_init();
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("Failed to start the HTTP client: ") + e.what());
        }
        if (!multi)
            throw std::runtime_error("Failed to start the HTTP client: curl_multi_init failed");
    }

    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        Curl().multi_wakeup(multi);
        thread.join();
        Curl().multi_cleanup(multi);
    }

    void Wake() { Curl().multi_wakeup(multi); }

    // --- transfer thread ---

    void Run(HttpTransferLane* lane) {
        t_currentLane = lane;
        for (;;) {
            if (!TakeRequests())
                break;
            EndStopped();
            StartDue();
            int running = 0;
            Curl().multi_perform(multi, &running);
            CollectFinished();
            FailStalled();
            if (startedFromInside.exchange(false))
                continue;
            Curl().multi_poll(multi, nullptr, 0, PollMillis(), nullptr);
        }
        for (auto& t : waiting)
            Finish(*t, Stopped("cancelled"));
        waiting.clear();
        auto remaining = std::move(active);
        for (auto& [easy, t] : remaining)
            Remove(*t, Stopped("cancelled"));
        for (auto& spare : spares)
            Curl().easy_cleanup(spare.easy);
        spares.clear();
    }

    // Shared by all cancellations: the status stays 0 even when headers had already arrived, and
    // timedOut stays false.
    static HttpOutcome Stopped(const std::string& why) {
        HttpOutcome outcome;
        outcome.error = why;
        outcome.aborted = true;
        return outcome;
    }

    // Moves new requests in and applies cancellations; false once stopping.
    bool TakeRequests() {
        std::vector<std::unique_ptr<Transfer>> fresh;
        std::vector<uint64_t> cancelled;
        uint64_t cancelAll = 0;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return false;
            // Swapping keeps the lock short. Callbacks run after it is released, so they can call
            // Start or Cancel, which take the same mutex, without a deadlock.
            fresh.swap(incoming);
            cancelled.swap(cancels);
            cancelAll = cancelAllRequested;
        }
        // New requests go in before the cancels are applied, so a Cancel right after its Start
        // finds the request in waiting.
        for (auto& t : fresh)
            waiting.push_back(std::move(t));
        for (uint64_t id : cancelled)
            CancelOne(id);
        if (cancelAll != cancelAllDone) {
            for (auto& t : waiting)
                Finish(*t, Stopped("cancelled"));
            waiting.clear();
            auto all = std::move(active);
            // A moved-from map has no guaranteed content, hence the clear before it is used again.
            active.clear();
            for (auto& [easy, t] : all)
                Remove(*t, Stopped("cancelled"));
            {
                // Raised only after the onDone callbacks above have returned, which is what
                // CancelAll waits for. Writing it under the lock keeps a waiter from missing the
                // notification between its test and its sleep.
                std::lock_guard lock(mutex);
                cancelAllDone = cancelAll;
            }
            settled.notify_all();
        }
        return true;
    }

    static bool StopSet(const Transfer& t) {
        return t.request.stop && t.request.stop->load(std::memory_order_relaxed);
    }

    // Ends the transfers whose stop flag is set, waiting or running.
    void EndStopped() {
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (!StopSet(**it)) {
                ++it;
                continue;
            }
            // Taken over before the erase, so the transfer outlives its list entry and onDone runs
            // with the list already consistent.
            auto t = std::move(*it);
            it = waiting.erase(it);
            Finish(*t, Stopped("cancelled"));
        }
        for (auto it = active.begin(); it != active.end();) {
            if (!StopSet(*it->second)) {
                ++it;
                continue;
            }
            auto t = std::move(it->second);
            it = active.erase(it);
            Remove(*t, Stopped("cancelled"));
        }
    }

    // An id in neither list, such as that of a transfer already ended, is ignored, so a late or
    // repeated Cancel has no effect.
    void CancelOne(uint64_t id) {
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            if ((*it)->id == id) {
                Finish(**it, Stopped("cancelled"));
                waiting.erase(it);
                return;
            }
        }
        for (auto it = active.begin(); it != active.end(); ++it) {
            if (it->second->id == id) {
                auto t = std::move(it->second);
                active.erase(it);
                Remove(*t, Stopped("cancelled"));
                return;
            }
        }
    }

    // A request without a delay is due at the time of its Start, so it begins in the first round
    // that sees it.
    void StartDue() {
        const auto now = Clock::now();
        for (auto it = waiting.begin(); it != waiting.end();) {
            if ((*it)->due > now) {
                ++it;
                continue;
            }
            auto t = std::move(*it);
            it = waiting.erase(it);
            Begin(std::move(t));
        }
    }

    // A spare handle made for the same CA file, or a new one.
    CURL* TakeHandle(const std::string& caFile) {
        for (auto it = spares.rbegin(); it != spares.rend(); ++it) {
            if (it->caFile == caFile) {
                CURL* easy = it->easy;
                spares.erase(std::next(it).base());
                return easy;
            }
        }
        CURL* easy = Curl().easy_init();
        if (easy && !caFile.empty())
            Curl().easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
        return easy;
    }

    void Begin(std::unique_ptr<Transfer> t) {
        CURL* easy = TakeHandle(t->request.caFile);
        if (!easy) {
            HttpOutcome outcome;
            outcome.error = "curl_easy_init failed";
            Finish(*t, outcome);
            return;
        }
        const auto& r = t->request;
        Curl().easy_setopt(easy, CURLOPT_URL, r.url.c_str());
        Curl().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        Curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        Curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        Curl().easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
        Curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // A redirect may never lower the scheme: from https only to https.
        t->secure = strncasecmp(r.url.c_str(), "https:", 6) == 0;
        Curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, t->secure ? "https" : "http,https");
        Curl().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        Curl().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        Curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, Millis(r.connectTimeoutSeconds));
        // Every option a request may leave set is set again (a reused handle).
        Curl().easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                           r.totalTimeoutSeconds > 0 ? Millis(r.totalTimeoutSeconds) : 0L);
        std::string range;
        if (r.rangeStart > 0)
            range = fmt::format("{}-", r.rangeStart);
        Curl().easy_setopt(easy, CURLOPT_RANGE,
                           range.empty() ? nullptr : range.c_str());  // copied by libcurl
        Curl().easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
        Curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorText);
        Curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
        Curl().easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
        Curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
        Curl().easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
        t->easy = easy;
        t->lastActivity = t->windowStart = Clock::now();
        Curl().multi_add_handle(multi, easy);
        active.emplace(easy, std::move(t));
    }

    static bool DeliverHead(Transfer& t) {
        if (t.headDelivered)
            return true;
        t.headDelivered = true;
        long code = 0;
        Curl().easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
        t.head.statusCode = static_cast<int32_t>(code);
        if (t.request.onHead && !t.request.onHead(t.head)) {
            t.stoppedByCallback = true;
            return false;
        }
        return true;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        const size_t n = size * count;
        t.lastActivity = Clock::now();
        if (n >= 5 && strncmp(data, "HTTP/", 5) == 0) {
            // A new response block (after a redirect or an interim answer).
            t.head = HttpHead{};
            t.sawLocation = false;
        } else if (StartsWithHeader(data, n, "content-length:", 15)) {
            const std::string v = HeaderValue(data, n, 15);
            char* end = nullptr;
            const long long value = std::strtoll(v.c_str(), &end, 10);
            if (!v.empty() && end && *end == '\0' && value >= 0)
                t.head.contentLength = value;
        } else if (StartsWithHeader(data, n, "content-range:", 14)) {
            t.head.contentRange = HeaderValue(data, n, 14);
        } else if (StartsWithHeader(data, n, "retry-after:", 12)) {
            t.head.retryAfter = HeaderValue(data, n, 12);
        } else if (StartsWithHeader(data, n, "location:", 9)) {
            t.sawLocation = true;
        } else if (n <= 2 && (data[0] == '\r' || data[0] == '\n')) {
            long code = 0;
            Curl().easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
            const bool interim = code >= 100 && code < 200;
            const bool redirect = code >= 300 && code < 400 && t.sawLocation;
            t.redirected = t.redirected || redirect;
            if (!interim && !redirect && !DeliverHead(t))
                return 0;
        }
        return n;
    }

    // Makes sure onHead has run before the first onBody. Returning 0 for a non-empty chunk makes
    // libcurl end the transfer with a write error, which Outcome reports as aborted.
    static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        const size_t n = size * count;
        t.lastActivity = Clock::now();
        t.received += static_cast<int64_t>(n);
        if (!DeliverHead(t))
            return 0;
        if (t.request.onBody && !t.request.onBody(data, n)) {
            t.stoppedByCallback = true;
            return 0;
        }
        return n;
    }

    void CollectFinished() {
        int left = 0;
        while (CURLMsg* msg = Curl().multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            auto it = active.find(msg->easy_handle);
            if (it == active.end())
                continue;
            auto t = std::move(it->second);
            active.erase(it);
            Remove(*t, Outcome(*t, msg->data.result));
        }
    }

    static HttpOutcome Outcome(Transfer& t, CURLcode result) {
        HttpOutcome outcome;
        long code = 0;
        Curl().easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
        outcome.statusCode = static_cast<int32_t>(code);
        if (result == CURLE_OK) {
            // A body-less answer never reached the write callback.
            if (!t.headDelivered && !DeliverHead(t))
                outcome.aborted = true;
            if (outcome.aborted)
                outcome.error = "stopped by the receiver";
            return outcome;
        }
        if (t.stoppedByCallback) {
            outcome.aborted = true;
            outcome.error = "stopped by the receiver";
            return outcome;
        }
        outcome.timedOut = result == CURLE_OPERATION_TIMEDOUT;
        outcome.error = t.errorText[0] ? std::string(t.errorText) : Curl().easy_strerror(result);
        if (result == CURLE_UNSUPPORTED_PROTOCOL && t.redirected)
            outcome.error = fmt::format("redirect refused: it leaves {} ({})",
                                        t.secure ? "https" : "http(s)", outcome.error);
        return outcome;
    }

    // Why a transfer counts as stalled now, or empty.
    static std::string StallReason(Transfer& t, Clock::time_point now) {
        const double limit = t.request.stallTimeoutSeconds;
        if (limit <= 0)
            return {};
        const auto window = std::chrono::duration<double>(limit);
        if (now - t.lastActivity >= window)
            return fmt::format("no data received for {} s", limit);
        if (t.request.lowSpeedBytesPerSecond <= 0 || now - t.windowStart < window)
            return {};
        // With a window of 10 s and a minimum of 1000 bytes/s, 8000 new bytes give 800 and fail,
        // while 12000 give 1200 and pass. Either way the next window opens here.
        const double rate = static_cast<double>(t.received - t.windowReceived) / limit;
        t.windowStart = now;
        t.windowReceived = t.received;
        if (rate < t.request.lowSpeedBytesPerSecond)
            return fmt::format("slower than {} bytes/s for {} s", t.request.lowSpeedBytesPerSecond,
                               limit);
        return {};
    }

    void FailStalled() {
        const auto now = Clock::now();
        for (auto it = active.begin(); it != active.end();) {
            const std::string reason = StallReason(*it->second, now);
            if (reason.empty()) {
                ++it;
                continue;
            }
            auto owned = std::move(it->second);
            it = active.erase(it);
            HttpOutcome outcome;
            long code = 0;
            Curl().easy_getinfo(owned->easy, CURLINFO_RESPONSE_CODE, &code);
            outcome.statusCode = static_cast<int32_t>(code);
            outcome.timedOut = true;
            outcome.error = reason;
            Remove(*owned, outcome);
        }
    }

    // Starts from one second and shortens to the nearest due time, or to 20 ms while a stall
    // timeout needs checking. The added millisecond makes up for rounding down: 7.6 ms left
    // becomes 7, then 8, so the poll does not end just short of the due time. An overdue request
    // gives 0.
    int PollMillis() const {
        auto wait = std::chrono::milliseconds(1000);
        const auto now = Clock::now();
        for (const auto& t : waiting) {
            wait =
                std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(t->due - now) +
                                   std::chrono::milliseconds(1));
        }
        for (const auto& [easy, t] : active) {
            if (t->request.stallTimeoutSeconds > 0)
                wait = std::min(wait, std::chrono::milliseconds(20));
        }
        return static_cast<int>(std::max<int64_t>(0, wait.count()));
    }

    void Remove(Transfer& t, const HttpOutcome& outcome) {
        Curl().multi_remove_handle(multi, t.easy);
        if (spares.size() < kMaxSpares)
            spares.push_back({t.easy, t.request.caFile});
        else
            Curl().easy_cleanup(t.easy);
        t.easy = nullptr;
        Finish(t, outcome);
    }

    // The load goes down after the callback, so a transfer counts until its onDone has returned.
    void Finish(Transfer& t, const HttpOutcome& outcome) {
        if (t.request.onDone)
            t.request.onDone(outcome);
        load.fetch_sub(1, std::memory_order_relaxed);
    }
};

// The thread starts once Impl is complete, since Run uses it at once, and gets the lane's address
// for Current.
HttpTransferLane::HttpTransferLane() : impl_(std::make_unique<Impl>()) {
    impl_->thread = std::thread([this] { impl_->Run(this); });
}

HttpTransferLane::~HttpTransferLane() = default;

HttpTransferLane* HttpTransferLane::Current() {
    return t_currentLane;
}

void HttpTransferLane::Start(uint64_t id, HttpStreamRequest request) {
    auto t = std::make_unique<Impl::Transfer>();
    t->id = id;
    t->due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(std::max(0.0, request.delaySeconds)));
    t->request = std::move(request);
    // Counted before the lane can see the request, so Finish cannot subtract first and take the
    // load below zero.
    impl_->load.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard lock(impl_->mutex);
        impl_->incoming.push_back(std::move(t));
    }
    if (Current() == this)
        impl_->startedFromInside = true;
    else
        impl_->Wake();
}

// Returns without waiting: the lane applies the id in its next round and runs onDone on its own
// thread.
void HttpTransferLane::Cancel(uint64_t id) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->cancels.push_back(id);
    }
    impl_->Wake();
}

void HttpTransferLane::CancelAll() {
    std::unique_lock lock(impl_->mutex);
    const uint64_t generation = ++impl_->cancelAllRequested;
    impl_->Wake();
    // Waiting releases the mutex, which the lane needs to read the request. On the lane's own
    // thread this would block for good, as that thread is the one that raises cancelAllDone.
    impl_->settled.wait(lock,
                        [&] { return impl_->cancelAllDone >= generation || impl_->stopping; });
}

void HttpTransferLane::CheckStops() {
    // The lane takes the lock before it looks at the flags again, so what was
    // set before this call is seen.
    { std::lock_guard lock(impl_->mutex); }
    impl_->Wake();
}

int HttpTransferLane::Load() const {
    return impl_->load.load(std::memory_order_relaxed);
}

}  // namespace manna::framework

#pragma once
// A loopback HTTP server (127.0.0.1, a free port) that serves files from
// memory and misbehaves on purpose, per path, for the next requests:
//
//   ResetMidBody         half the body, then the connection is dropped
//   Stall                half the body, then nothing for 3 s (or until the server
//                        stops), then the connection is dropped
//   NotFound, ServerError, RangeNotSatisfiable   answers 404, 500, 416
//   TruncatedBody        a clean (chunked) answer that ends 10 bytes early
//   CorruptByte          the right length with one byte flipped
//   WrongLength          16 bytes more than the file, with a matching length
//   IgnoreRange          the whole file with 200 whatever the Range asked
//   Trickle              one byte every 20 ms (for at most 3 s), then drops
//   Unavailable, TooManyRequests   answer 503, 429 with "Retry-After: 1" (or the
//                        value SetRetryAfter gave)
//   EndlessBody          a chunked body that does not end (stops at 1 GiB, when
//                        the client goes away, or when the server stops)
//   NoAnswer             the request is read and never answered: nothing comes
//                        back until the server stops (the client's own timeout
//                        must end it)
//
// Well-behaved requests honour a single Range ("bytes=N-") with 206; an empty
// file is a 200 with an empty body. Every request is recorded. Thread-safe; the destructor stops
// the server.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace manna::testing {

enum class Fault {
    None,
    ResetMidBody,
    Stall,
    NotFound,
    ServerError,
    RangeNotSatisfiable,
    TruncatedBody,
    CorruptByte,
    WrongLength,
    IgnoreRange,
    Trickle,
    Unavailable,
    TooManyRequests,
    EndlessBody,
    NoAnswer,
};
const char* ToString(Fault fault);

class FaultServer {
public:
    FaultServer();
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string url() const;

    // Serves bytes at path ("/pkg/a.bundle"), replacing what was there.
    void Serve(const std::string& path, std::string bytes);
    // The next `times` requests of path misbehave so (times < 0: all of them);
    // faults queued for one path apply in order.
    void Inject(const std::string& path, Fault fault, int times = 1);
    // After `requests` requests of path, its content becomes bytes.
    void ChangeAfter(const std::string& path, int requests, std::string bytes);
    // The Retry-After header of the 503 and 429 answers from now on.
    void SetRetryAfter(std::string value);

    int RequestCount(const std::string& path) const;
    // The Range header of each request of path, in order ("" when none).
    std::vector<std::string> Ranges(const std::string& path) const;
    // When each request of path arrived (steady clock seconds), in order.
    std::vector<double> RequestTimes(const std::string& path) const;
    // Body bytes sent for path by EndlessBody answers so far.
    int64_t EndlessBytesSent(const std::string& path) const;
    // The most whole-body answers (of any path) that were ever being sent at
    // once, each from its request to its body's last byte.
    int PeakBodiesInFlight() const { return peakInFlight_; }

private:
    struct Entry {
        std::string bytes;
        std::deque<std::pair<Fault, int>> faults;
        int changeAfter = -1;
        std::string changed;
        std::vector<std::string> ranges;
        std::vector<double> times;
        std::shared_ptr<std::atomic<int64_t>> endlessSent =
            std::make_shared<std::atomic<int64_t>>(0);
    };
    Fault NextFault(Entry& entry);

    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::string retryAfter_ = "1";  // under mutex_
    std::atomic<bool> stopping_{false};
    std::atomic<int> inFlight_{0};
    std::atomic<int> peakInFlight_{0};
};

}  // namespace manna::testing

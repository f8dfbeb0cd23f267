#include "support/FaultServer.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace manna::testing {

namespace {

// "bytes=N-" -> N; -1 when absent or of another form.
int64_t RangeStart(const std::string& header) {
    if (header.rfind("bytes=", 0) != 0)
        return -1;
    const std::string value = header.substr(6);
    const auto dash = value.find('-');
    // Only an open-ended range passes: "bytes=100-" gives the value "100-" with its dash at 3 and
    // size 4, so 100. "bytes=-500" (dash first) and "bytes=0-99" (text after the dash) give -1,
    // which the handler treats as no range.
    if (dash == std::string::npos || dash == 0 || dash + 1 != value.size())
        return -1;
    try {
        // stoll throws on text that is no number and on one too large for 64 bits; both end as -1.
        return std::stoll(value.substr(0, dash));
    } catch (...) {
        return -1;
    }
}

}  // namespace

const char* ToString(Fault fault) {
    switch (fault) {
        case Fault::None:
            return "None";
        case Fault::ResetMidBody:
            return "ResetMidBody";
        case Fault::Stall:
            return "Stall";
        case Fault::NotFound:
            return "NotFound";
        case Fault::ServerError:
            return "ServerError";
        case Fault::RangeNotSatisfiable:
            return "RangeNotSatisfiable";
        case Fault::TruncatedBody:
            return "TruncatedBody";
        case Fault::CorruptByte:
            return "CorruptByte";
        case Fault::WrongLength:
            return "WrongLength";
        case Fault::IgnoreRange:
            return "IgnoreRange";
        case Fault::Trickle:
            return "Trickle";
        case Fault::Unavailable:
            return "Unavailable";
        case Fault::TooManyRequests:
            return "TooManyRequests";
        case Fault::EndlessBody:
            return "EndlessBody";
        case Fault::NoAnswer:
            return "NoAnswer";
    }
    return "Unknown";
}

FaultServer::FaultServer() : server_(std::make_unique<httplib::Server>()) {
    server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        // Ranges are answered here, not by the library, so that each fault
        // controls exactly what goes out.
        const std::string range = req.get_header_value("Range");
        const_cast<httplib::Request&>(req).ranges.clear();
        std::string bytes;
        Fault fault = Fault::None;
        std::shared_ptr<std::atomic<int64_t>> endlessSent;
        {
            std::lock_guard lock(mutex_);
            auto it = entries_.find(req.path);
            if (it == entries_.end()) {
                res.status = 404;
                return;
            }
            Entry& entry = it->second;
            entry.ranges.push_back(range);
            entry.times.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                    .count());
            endlessSent = entry.endlessSent;
            if (entry.changeAfter >= 0 &&
                static_cast<int>(entry.ranges.size()) > entry.changeAfter) {
                entry.bytes = entry.changed;
                entry.changeAfter = -1;
            }
            bytes = entry.bytes;
            fault = NextFault(entry);
        }
        auto body = std::make_shared<std::string>();
        switch (fault) {
            case Fault::NotFound:
                res.status = 404;
                return;
            case Fault::ServerError:
                res.status = 500;
                return;
            case Fault::RangeNotSatisfiable:
                res.status = 416;
                return;
            case Fault::Unavailable:
            case Fault::TooManyRequests:
                res.status = fault == Fault::Unavailable ? 503 : 429;
                res.set_header("Retry-After", [this] {
                    std::lock_guard lock(mutex_);
                    return retryAfter_;
                }());
                return;
            case Fault::NoAnswer:
                while (!stopping_)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return;
            case Fault::EndlessBody:
                res.status = 200;
                res.set_chunked_content_provider(
                    "application/octet-stream",
                    [this, endlessSent](size_t offset, httplib::DataSink& sink) {
                        static const std::string chunk(64 * 1024, 'x');
                        if (stopping_ || offset >= (size_t{1} << 30))
                            return false;
                        if (!sink.write(chunk.data(), chunk.size()))
                            return false;
                        *endlessSent += static_cast<int64_t>(chunk.size());
                        return true;
                    });
                return;
            case Fault::CorruptByte:
                if (!bytes.empty())
                    bytes[bytes.size() / 2] ^= 0x5a;
                break;
            case Fault::WrongLength:
                bytes += std::string(16, 'x');
                break;
            default:
                break;
        }
        const int64_t start = fault == Fault::IgnoreRange ? -1 : RangeStart(range);
        if (start > 0 && start < static_cast<int64_t>(bytes.size())) {
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                std::to_string(bytes.size() - 1) + "/" +
                                                std::to_string(bytes.size()));
            *body = bytes.substr(static_cast<size_t>(start));
        } else if (start >= static_cast<int64_t>(bytes.size()) && start > 0) {
            res.status = 416;
            return;
        } else {
            res.status = 200;
            *body = std::move(bytes);
        }
        if (body->empty()) {
            // A content provider of no bytes would never finish the answer.
            res.set_content(std::string(), "application/octet-stream");
            return;
        }
        if (fault == Fault::TruncatedBody) {
            body->resize(body->size() > 10 ? body->size() - 10 : 0);
            res.set_chunked_content_provider(
                "application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
                    if (offset < body->size())
                        sink.write(body->data() + offset, body->size() - offset);
                    sink.done();
                    return true;
                });
            return;
        }
        if (fault == Fault::Trickle) {
            res.set_content_provider(
                body->size(), "application/octet-stream",
                [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                    static constexpr int kBytes = 150;  // 3 s at one byte per 20 ms
                    if (stopping_ || offset >= std::min<size_t>(body->size(), kBytes))
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    return sink.write(body->data() + offset, 1);
                });
            return;
        }
        const bool cut = fault == Fault::ResetMidBody || fault == Fault::Stall;
        // Counted until the last byte is written (or the answer goes), so a
        // client's next request never overlaps it in the count.
        struct InFlight {
            FaultServer& server;
            std::atomic<bool> counted{true};
            explicit InFlight(FaultServer& s) : server(s) {
                const int now = ++server.inFlight_;
                int peak = server.peakInFlight_;
                while (now > peak && !server.peakInFlight_.compare_exchange_weak(peak, now)) {
                }
            }
            ~InFlight() { Done(); }
            void Done() {
                if (counted.exchange(false))
                    --server.inFlight_;
            }
        };
        auto flight = std::make_shared<InFlight>(*this);
        res.set_content_provider(
            body->size(), "application/octet-stream",
            [this, body, cut, fault, flight](size_t offset, size_t length,
                                             httplib::DataSink& sink) {
                const size_t half = body->size() / 2;
                size_t end = offset + std::min<size_t>(length, 64 * 1024);
                if (cut && end > half)
                    end = half;
                if (end >= body->size())
                    flight->Done();  // before the write that lets the client see the end
                if (end > offset && !sink.write(body->data() + offset, end - offset))
                    return false;
                if (cut && end >= half) {
                    if (fault == Fault::Stall) {
                        // Bounded, so stalled answers never use up the server's threads.
                        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
                        while (!stopping_ && std::chrono::steady_clock::now() < end)
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    return false;  // drops the connection mid-body
                }
                return true;
            });
    });
    // One request per connection: an idle kept-alive connection would hold the
    // server's stop for its whole keep-alive timeout.
    server_->set_keep_alive_max_count(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("FaultServer: cannot bind a loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FaultServer::~FaultServer() {
    // Set first, so that stalled, trickling and endless answers end by themselves; the join then
    // waits for the listening thread, whose handlers still use this object's members.
    stopping_ = true;
    server_->stop();
    thread_.join();
}

std::string FaultServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// Replaces only the content: recorded requests, queued faults and a pending change for the path
// remain.
void FaultServer::Serve(const std::string& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    entries_[path].bytes = std::move(bytes);
}

// Faults queue up behind earlier ones for the path. A path not yet served gets an entry with empty
// content, so it no longer answers 404 by itself.
void FaultServer::Inject(const std::string& path, Fault fault, int times) {
    std::lock_guard lock(mutex_);
    entries_[path].faults.emplace_back(fault, times);
}

void FaultServer::SetRetryAfter(std::string value) {
    std::lock_guard lock(mutex_);
    retryAfter_ = std::move(value);
}

// The number counts from the path's first recorded request, not from this call; a later call
// replaces a change still pending.
void FaultServer::ChangeAfter(const std::string& path, int requests, std::string bytes) {
    std::lock_guard lock(mutex_);
    auto& entry = entries_[path];
    entry.changeAfter = requests;
    entry.changed = std::move(bytes);
}

int FaultServer::RequestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(path);
    return it == entries_.end() ? 0 : static_cast<int>(it->second.ranges.size());
}

std::vector<std::string> FaultServer::Ranges(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(path);
    return it == entries_.end() ? std::vector<std::string>{} : it->second.ranges;
}

std::vector<double> FaultServer::RequestTimes(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(path);
    return it == entries_.end() ? std::vector<double>{} : it->second.times;
}

// Adds up over all endless answers of the path and can still be growing while it is read, as the
// senders don't take the lock.
int64_t FaultServer::EndlessBytesSent(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(path);
    return it == entries_.end() ? 0 : it->second.endlessSent->load();
}

// Call with mutex_ held, as it uses up the queue. A positive count is that many requests, a
// negative one lasts forever and hides whatever is queued behind it. After ServerError with 2 and
// Stall with -1, two requests get 500; the third drops the spent entry and stalls, as do all later
// ones.
Fault FaultServer::NextFault(Entry& entry) {
    while (!entry.faults.empty()) {
        auto& [fault, times] = entry.faults.front();
        if (times == 0) {
            entry.faults.pop_front();
            continue;
        }
        if (times > 0)
            --times;
        return fault;
    }
    return Fault::None;
}

}  // namespace manna::testing

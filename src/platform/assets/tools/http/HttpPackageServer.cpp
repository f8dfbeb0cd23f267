#include "platform/assets/tools/PackageServerBackend.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace manna::assets {

namespace fs = std::filesystem;

namespace {

// Connections served at once, each on its own thread; more wait for a free one.
constexpr size_t kMaxConnectionThreads = 256;
// How long a client may leave its connection silent while it sends its
// request: a connection that sends nothing for this long is closed.
constexpr int kRequestSeconds = 2;
// How long a client has to send a whole request, from the start of its
// connection's turn or the end of the previous answer (which bounds an idle
// keep-alive connection too): a client trickling a byte a second never trips
// the silence limit above, and 256 of them held every thread. Answers are
// not limited (a slow reader of a bundle only holds its own thread, and the
// write timeout ends a stalled one).
constexpr auto kWholeRequest = std::chrono::seconds(5);

// This library is opened with dlopen. Its thread-locals are initial-exec (a
// few bytes of glibc's static TLS reserve for opened libraries): a dynamic
// TLS block per detached connection thread would be freed by whichever
// thread exits next, under a lock of glibc's that ThreadSanitizer cannot see.

// When the connection the current thread serves was accepted.
__attribute__((
    tls_model("initial-exec"))) thread_local std::chrono::steady_clock::time_point t_accepted;

// A thread per connection, up to kMaxConnectionThreads: a slow or silent
// client holds only its own thread, never the requests of others, and a
// downloader's ten or more keep-alive connections are all served at once.
// Connections past the limit wait, and are accepted meanwhile; the first
// request's deadline counts from the accept, so one that waited past it is
// dropped at once unless its whole request had arrived while it waited.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> task) override {
        std::function<void()> fn = [accepted = std::chrono::steady_clock::now(),
                                    task = std::move(task)] {
            t_accepted = accepted;
            task();
        };
        std::lock_guard lock(mutex_);
        if (running_ >= kMaxConnectionThreads) {
            waiting_.push_back(std::move(fn));
            return;
        }
        ++running_;
        std::thread([this, fn = std::move(fn)]() mutable { Run(std::move(fn)); }).detach();
    }
    void shutdown() override {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return running_ == 0; });
    }

private:
    void Run(std::function<void()> fn) {
        for (;;) {
            fn();
            fn = nullptr;
            std::lock_guard lock(mutex_);
            if (waiting_.empty()) {
                // Notified under the lock: shutdown cannot return (and free
                // this queue) before the notification is done.
                if (--running_ == 0)
                    done_.notify_all();
                return;
            }
            fn = std::move(waiting_.front());
            waiting_.pop_front();
        }
    }

    std::mutex mutex_;
    std::condition_variable done_;
    size_t running_ = 0;
    std::deque<std::function<void()>> waiting_;
};

// A connection's stream for the library, reading through a buffer of its
// own, with the whole-request deadline: while a request is being received,
// no read waits past it. Once the request has arrived whole (the library's
// pre-routing handler says so), only the silence and write limits apply.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(int sock, time_t readSeconds, time_t writeSeconds)
        : sock_(sock),
          readMs_(static_cast<int>(readSeconds * 1000)),
          writeMs_(static_cast<int>(writeSeconds * 1000)) {}

    // The next request has the whole time from `from`.
    void StartRequest(std::chrono::steady_clock::time_point from) {
        deadline_ = from + kWholeRequest;
        answering_ = false;
        started_ = false;
    }
    void Answering() { answering_ = true; }

    bool is_readable() const override { return begin_ < end_ || Wait(POLLIN, ReadWaitMs()); }
    bool is_writable() const override { return Wait(POLLOUT, writeMs_); }

    ssize_t read(char* ptr, size_t size) override {
        if (begin_ == end_) {
            if (!Wait(POLLIN, ReadWaitMs()))
                return -1;
            ssize_t n = 0;
            do {
                n = ::recv(sock_, buffer_, sizeof buffer_, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0)
                return n;
            started_ = true;
            begin_ = 0;
            end_ = static_cast<size_t>(n);
        }
        const size_t count = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_ + begin_, count);
        begin_ += count;
        return static_cast<ssize_t>(count);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!Wait(POLLOUT, writeMs_))
            return -1;
        ssize_t n = 0;
        do {
            n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Address(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Address(::getsockname, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    // The read's wait: the silence limit, cut to the deadline while a
    // request is being received (0 once it has passed: no more waiting);
    // before its first byte (an idle keep-alive connection) the deadline alone.
    int ReadWaitMs() const {
        if (answering_)
            return readMs_;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline_ - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return 0;
        return static_cast<int>(started_ ? std::min<int64_t>(left, readMs_) : left);
    }
    bool Wait(short events, int ms) const {
        pollfd p{sock_, events, 0};
        int n = 0;
        do {
            n = ::poll(&p, 1, ms);
        } while (n < 0 && errno == EINTR);
        return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
    template <typename F>
    void Address(F get, std::string& ip, int& port) const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        char text[INET_ADDRSTRLEN] = {};
        if (get(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sin_family == AF_INET &&
            ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text)) {
            ip = text;
            port = ntohs(address.sin_port);
        }
    }

    int sock_;
    int readMs_, writeMs_;
    std::chrono::steady_clock::time_point deadline_;
    bool answering_ = false;
    bool started_ = false;  // a byte of the current request has arrived
    char buffer_[4096];
    size_t begin_ = 0, end_ = 0;
};

// The stream of the connection the current connection thread serves.
__attribute__((tls_model("initial-exec"))) thread_local DeadlineStream* t_stream = nullptr;

// The library's server with each connection read through a DeadlineStream:
// the same keep-alive loop as the library's own, a request at a time.
class DeadlineServer final : public httplib::Server {
public:
    DeadlineServer() {
        set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
            if (t_stream)
                t_stream->Answering();
            return HandlerResponse::Unhandled;
        });
    }

private:
    bool process_and_close_socket(socket_t sock) override {
        DeadlineStream stream(sock, read_timeout_sec_, write_timeout_sec_);
        t_stream = &stream;
        bool ok = false;
        for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
            // The first request's time counts from the accept, the next
            // ones' from the end of the answer before.
            stream.StartRequest(left == keep_alive_max_count_ ? t_accepted
                                                              : std::chrono::steady_clock::now());
            bool closed = false;
            ok = process_request(stream, left == 1, closed, nullptr);
            if (!ok || closed)
                break;
        }
        t_stream = nullptr;
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }
};

// The listening socket's options: SO_REUSEADDR only, never SO_REUSEPORT (the
// library's default), so a port another server holds is refused rather than
// shared.
void ListenSocketOptions(int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Why 127.0.0.1:port cannot be bound, asked of a socket of our own.
std::string BindFailure(int32_t port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return std::strerror(errno);
    ListenSocketOptions(sock);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string why;
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        why = errno == EADDRINUSE ? "the port is in use by another server" : std::strerror(errno);
    ::close(sock);
    return why.empty() ? "the port cannot be bound" : why;
}

// A request path maps into the root only when every segment is a plain name.
std::optional<fs::path> MapPath(const fs::path& root, std::string_view path) {
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    path.remove_prefix(1);
    fs::path out = root;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const auto segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == ".." ||
            segment.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos)
            return std::nullopt;
        out /= std::string(segment);
        start = end + 1;
    }
    // Symbolic links inside the root must not lead out of it either.
    std::error_code ec;
    const auto real = fs::canonical(out, ec);
    const auto realRoot = fs::canonical(root, ec);
    if (ec)
        return std::nullopt;
    const auto rel = real.lexically_relative(realRoot);
    if (rel.empty() || *rel.begin() == "..")
        return std::nullopt;
    return real;
}

struct FileHandle {
    int fd = -1;
    ~FileHandle() {
        if (fd >= 0)
            ::close(fd);
    }
};

const char* ContentType(const fs::path& file) {
    const auto ext = file.extension().string();
    if (ext == ".manifest" || ext == ".json")
        return "application/json";
    if (ext == ".version")
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

void ServeFile(const fs::path& file, const httplib::Request& req, httplib::Response& res) {
    auto handle = std::make_shared<FileHandle>();
    handle->fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (handle->fd < 0 || ::fstat(handle->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    res.set_header("Accept-Ranges", "bytes");
    uint64_t first = 0, length = size;
    const auto range = ParseRangeHeader(req.get_header_value("Range"), size);
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        res.status = 416;
        res.set_header("Content-Range", fmt::format("bytes */{}", size));
        return;
    }
    if (range.kind == ByteRange::Kind::Partial) {
        first = range.first;
        length = range.last - range.first + 1;
        res.status = 206;
        res.set_header("Content-Range",
                       fmt::format("bytes {}-{}/{}", range.first, range.last, size));
    } else {
        res.status = 200;
    }
    res.set_content_provider(length, ContentType(file),
                             [handle, first](size_t offset, size_t chunk, httplib::DataSink& sink) {
                                 char buffer[64 * 1024];
                                 const size_t want = std::min(chunk, sizeof buffer);
                                 const ssize_t n = ::pread(handle->fd, buffer, want,
                                                           static_cast<off_t>(first + offset));
                                 // A file that shrank under us ends the response early; the
                                 // client sees a short body and retries.
                                 if (n <= 0)
                                     return false;
                                 return sink.write(buffer, static_cast<size_t>(n));
                             });
}

void ServeUpdateData(const std::optional<fs::path>& file, httplib::Response& res) {
    if (!file) {
        res.status = 404;
        res.set_content("no update data is served\n", "text/plain");
        return;
    }
    std::ifstream in(*file, std::ios::binary);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    if (!in) {
        res.status = 500;
        res.set_content(fmt::format("cannot read the update data file '{}'\n", file->string()),
                        "text/plain");
        return;
    }
    res.status = 200;
    res.set_content(text.str(), "application/json");
}

}  // namespace

// One server: started once, stopped once (PackageServer makes a new one for
// each start).
class HttpPackageServer final : public PackageServerBackend {
public:
    ~HttpPackageServer() override { Stop(); }
    int32_t Start(const PackageServerOptions& options) override;
    void Stop() override;

private:
    PackageServerOptions options_;
    DeadlineServer server_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    int listening_ = -1;  // the listening socket, once bound
    int32_t port_ = 0;
};

int32_t HttpPackageServer::Start(const PackageServerOptions& startOptions) {
    options_ = startOptions;
    auto& server = server_;
    const auto& options = options_;
    server.new_task_queue = [] { return new ConnectionThreads(); };
    server.set_socket_options([this](int sock) {
        ListenSocketOptions(sock);
        listening_ = sock;
    });
    server.set_read_timeout(kRequestSeconds);
    // The head and the body of an answer are separate writes: with Nagle's
    // algorithm the body could wait for the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    server.Get(".*", [&options](const httplib::Request& req, httplib::Response& res) {
        // We answer ranges ourselves (the library's own handling overreads
        // past the end and accepts inverted ranges); clearing them keeps it
        // from slicing our answer again. The request object is the server's
        // own, so this write is sound.
        const_cast<httplib::Request&>(req).ranges.clear();
        if (req.path == kPackageServerUpdateDataPath)
            return ServeUpdateData(options.updateDataFile, res);
        const auto file = MapPath(options.root, req.path);
        if (!file) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
        ServeFile(*file, req, res);
    });
    if (options.onRequest) {
        server.set_logger([&options](const httplib::Request& req, const httplib::Response& res) {
            options.onRequest(fmt::format("{} {} {}", req.method, req.path, res.status));
        });
    }
    const char* host = "127.0.0.1";
    if (options.port == 0) {
        port_ = server.bind_to_any_port(host);
        if (port_ <= 0)
            throw std::runtime_error(fmt::format("cannot listen on {}", host));
    } else {
        if (!server.bind_to_port(host, options.port))
            throw std::runtime_error(fmt::format("cannot listen on {}:{}: {}", host, options.port,
                                                 BindFailure(options.port)));
        port_ = options.port;
    }
    // The library listens with a backlog of 5, which a burst of connections
    // overflows (the kernel then drops their SYNs, costing each a second);
    // listening again only raises the backlog.
    if (listening_ >= 0)
        ::listen(listening_, SOMAXCONN);
    // The socket listens already: connections made before the accept loop
    // runs wait in the backlog.
    thread_ = std::thread([this] {
        server_.listen_after_bind();
        finished_ = true;
    });
    return port_;
}

namespace {

// Ends the waits of connections idle between requests on 127.0.0.1:port.
// The library keeps such a connection open for its keep-alive timeout (5 s)
// and only then notices the stop, so a client that keeps its connections
// (as the shared HTTP client does) would hold Stop that long. Shutting down
// their reading side makes the wait return at once; a response being written
// still completes. Each descriptor is checked through a duplicate of our own,
// so one closed and reused meanwhile is never touched by mistake.
void ShutDownIdleConnections(int32_t port) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        int fd = -1;
        const std::string name = entry.path().filename().string();
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc())
            continue;
        const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0)
            continue;
        sockaddr_in local{};
        socklen_t length = sizeof local;
        int listening = 1;
        socklen_t optionLength = sizeof listening;
        if (::getsockname(own, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
            length == sizeof local && local.sin_family == AF_INET &&
            ntohs(local.sin_port) == port && local.sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
            ::getsockopt(own, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optionLength) == 0 &&
            listening == 0)
            ::shutdown(own, SHUT_RD);
        ::close(own);
    }
}

}  // namespace

void HttpPackageServer::Stop() {
    if (!thread_.joinable())
        return;
    // stop() is a no-op until the accept loop runs; wait for it to start.
    while (!server_.is_running() && !finished_)
        std::this_thread::yield();
    // Closes the listening socket first, so no connection is accepted after
    // the idle ones are shut down.
    server_.stop();
    ShutDownIdleConnections(port_);
    thread_.join();
}

}  // namespace manna::assets

extern "C" __attribute__((visibility("default"))) manna::assets::PackageServerBackend*
manna_NewHttpPackageServer() {
    return new manna::assets::HttpPackageServer();
}

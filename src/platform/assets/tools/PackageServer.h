#pragma once
// Serves a folder of package versions as static files, and the update data,
// over HTTP on loopback: what `manna serve` runs, and what `make run` and the
// tests start in-process. GET and HEAD only; single HTTP ranges answer 206
// with Content-Range, unsatisfiable ones 416; paths that would leave the
// folder answer 404. "/update-data" answers the update-data file's JSON, read
// at each request. Runs on its own threads, one per connection, so a slow or
// silent client delays nobody else; a client gets 2 s for each read of its
// request and 5 s for the whole of it (from the accept, then from the end of
// the answer before), so slow clients cannot hold every thread. A port another
// server holds is refused, never shared. For development and tests:
// production traffic belongs to a CDN or a static HTTP server.
// Start and Stop from one thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace manna::assets {

struct PackageServerOptions {
    std::filesystem::path root;
    std::optional<std::filesystem::path> updateDataFile;
    int32_t port = 0;  // 0: any free port
    // Called on a server thread after each request: "GET /Default/x.bundle 206".
    std::function<void(const std::string& line)> onRequest;
};

// One "Range: bytes=..." request header read against a file of size bytes.
// Whole: no header, another unit, a malformed or multi-range header (which a
// server may ignore); Partial: first..last inclusive, clamped to the file;
// Unsatisfiable: starts at or past the end, or a zero-length suffix.
struct ByteRange {
    enum class Kind { Whole, Partial, Unsatisfiable };
    Kind kind = Kind::Whole;
    uint64_t first = 0;
    uint64_t last = 0;
};
ByteRange ParseRangeHeader(std::string_view header, uint64_t size);

class PackageServer {
public:
    explicit PackageServer(PackageServerOptions options);
    ~PackageServer();  // stops
    PackageServer(const PackageServer&) = delete;
    PackageServer& operator=(const PackageServer&) = delete;

    // Binds 127.0.0.1 and starts answering; returns once requests are served.
    // Throws std::runtime_error ("cannot listen on 127.0.0.1:8080: the port is
    // in use by another server") on failure.
    void Start();
    void Stop();

    int32_t Port() const { return port_; }
    std::string BaseUrl() const;        // "http://127.0.0.1:PORT"
    std::string UpdateDataUrl() const;  // BaseUrl() + "/update-data"

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int32_t port_ = 0;
};

}  // namespace manna::assets

#pragma once
// Serves a folder of package versions as static files, and the update data,
// over HTTP on loopback: what `manna serve` runs, and what `make run` and the
// tests start in-process. GET and HEAD only; single HTTP ranges answer 206
// with Content-Range, unsatisfiable ones 416; paths that would leave the
// folder answer 404. "/update-data" answers the update-data file's JSON, read
// at each request. Runs on its own threads; Start and Stop from one thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace manna::assets {

struct PackageServerOptions {
    std::filesystem::path root;
    std::optional<std::filesystem::path> updateDataFile;
    int32_t port = 0;  // 0: any free port
};

class PackageServer {
public:
    explicit PackageServer(PackageServerOptions options);
    ~PackageServer();  // stops
    PackageServer(const PackageServer&) = delete;
    PackageServer& operator=(const PackageServer&) = delete;

    // Binds 127.0.0.1 and starts answering; returns once requests are served.
    // Throws std::runtime_error ("cannot listen on 127.0.0.1:8080") on failure.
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

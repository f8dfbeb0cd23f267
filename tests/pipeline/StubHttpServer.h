#pragma once
// A loopback endpoint for answers the file server cannot give: a 200 with an
// empty body, or silence (the request is read and never answered, so the
// client's own timeout must end it). Stops and closes on destruction.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace manna::testing {

class StubHttpServer {
public:
    enum class Mode { EmptyOk, Silent };
    explicit StubHttpServer(Mode mode);
    ~StubHttpServer();
    StubHttpServer(const StubHttpServer&) = delete;
    StubHttpServer& operator=(const StubHttpServer&) = delete;

    std::string url() const;  // "http://127.0.0.1:<port>/update-data"
    int requests() const { return requests_; }

private:
    void Serve();
    Mode mode_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::vector<int> held_;
    std::thread thread_;
};

}  // namespace manna::testing

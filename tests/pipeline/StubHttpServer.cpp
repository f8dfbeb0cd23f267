/*
 * A single background thread accepts loopback connections one at a time, reads each request head
 * and counts it, then answers or holds the socket according to the mode. The constructor is
 * already listening when that thread starts, so early clients queue. Destruction stops the thread
 * before closing any socket.
 */
#include "pipeline/StubHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace manna::testing {

StubHttpServer::StubHttpServer(Mode mode) : mode_(mode) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 from the zeroed address makes the kernel pick a free port, which getsockname reads
    // back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("StubHttpServer: cannot listen on loopback");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

StubHttpServer::~StubHttpServer() {
    stopping_ = true;
    // After the join nothing else touches held_, so it needs no lock; the 20 ms polls let the
    // thread notice stopping_.
    thread_.join();
    for (int fd : held_)
        close(fd);
    close(listener_);
}

std::string StubHttpServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/update-data";
}

void StubHttpServer::Serve() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0)
            continue;
        // Read the request head (a GET has no body).
        std::string head;
        char buffer[1024];
        // The blank line can arrive split across reads, so the accumulated head is searched.
        while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
            pollfd c{fd, POLLIN, 0};
            if (poll(&c, 1, 20) <= 0)
                continue;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<size_t>(n));
        }
        ++requests_;
        if (mode_ == Mode::Silent) {
            // Closing here would end the client's wait before its timeout.
            held_.push_back(fd);
            continue;
        }
        static const char kAnswer[] =
            "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        [[maybe_unused]] ssize_t written = write(fd, kAnswer, sizeof kAnswer - 1);
        close(fd);
    }
}

}  // namespace manna::testing

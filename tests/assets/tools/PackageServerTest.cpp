// The package server over a real loopback connection.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/assets/tools/PackageServer.h"
#include "support/TempDir.h"

namespace manna::assets {
namespace {

// Guards against ranges answered with the wrong bytes or headers: every case
// of a single range, including the ones a naive server gets wrong.
TEST(RangeHeaderTest, ParsesSingleByteRanges) {
    using K = ByteRange::Kind;
    const std::vector<std::tuple<std::string, uint64_t, K, uint64_t, uint64_t>> cases = {
        {"", 100, K::Whole, 0, 0},
        {"bytes=0-9", 100, K::Partial, 0, 9},
        {"bytes=90-", 100, K::Partial, 90, 99},
        {"bytes=95-2000", 100, K::Partial, 95, 99},
        {"bytes=-5", 100, K::Partial, 95, 99},
        {"bytes=-500", 100, K::Partial, 0, 99},
        {"bytes=99-99", 100, K::Partial, 99, 99},
        {"bytes=100-", 100, K::Unsatisfiable, 0, 0},
        {"bytes=100-200", 100, K::Unsatisfiable, 0, 0},
        {"bytes=-0", 100, K::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, K::Unsatisfiable, 0, 0},
        {"bytes=5-2", 100, K::Whole, 0, 0},      // invalid: ignored
        {"bytes=abc", 100, K::Whole, 0, 0},      // invalid: ignored
        {"bytes=0-1,5-6", 100, K::Whole, 0, 0},  // several: ignored
        {"items=0-1", 100, K::Whole, 0, 0},
        {"bytes=18446744073709551616-", 100, K::Whole, 0, 0},  // overflow
    };
    for (const auto& [header, size, kind, first, last] : cases) {
        SCOPED_TRACE(header);
        const auto r = ParseRangeHeader(header, size);
        EXPECT_EQ(r.kind, kind);
        if (kind == K::Partial) {
            EXPECT_EQ(r.first, first);
            EXPECT_EQ(r.last, last);
        }
    }
}

// A plain TCP connection to the server on loopback, for requests the HTTP
// client would not send; -1 when it cannot connect.
int ConnectTo(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

class PackageServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        body.resize(1000);
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>('a' + i % 26);
        dir.Write("root/Default/x.bundle", body);
        dir.Write("root/Default/Default.version", "1.0.3\n");
        dir.Write("secret.txt", "secret");
        dir.Write("update.json", R"({"CurrentVersion": "1.0.3"})");
    }

    std::unique_ptr<PackageServer> Serve(bool withUpdateData) {
        PackageServerOptions options;
        options.root = dir.path() / "root";
        if (withUpdateData)
            options.updateDataFile = dir.path() / "update.json";
        auto server = std::make_unique<PackageServer>(options);
        server->Start();
        return server;
    }

    testing::TempDir dir;
    std::string body;
};

// Guards against wrong bytes, statuses or Content-Range for whole files,
// ranges, unsatisfiable ranges and HEAD, as a resuming downloader sees them.
TEST_F(PackageServerTest, ServesFilesAndRanges) {
    const auto server = Serve(false);
    EXPECT_EQ(server->BaseUrl(), "http://127.0.0.1:" + std::to_string(server->Port()));
    httplib::Client client(server->BaseUrl());

    auto res = client.Get("/Default/Default.version");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "1.0.3\n");

    res = client.Get("/Default/x.bundle");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, body);
    EXPECT_EQ(res->get_header_value("Accept-Ranges"), "bytes");

    res = client.Get("/Default/x.bundle", {{"Range", "bytes=990-"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 206);
    EXPECT_EQ(res->get_header_value("Content-Range"), "bytes 990-999/1000");
    EXPECT_EQ(res->body, body.substr(990));

    res = client.Get("/Default/x.bundle", {{"Range", "bytes=995-5000"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 206);
    EXPECT_EQ(res->get_header_value("Content-Range"), "bytes 995-999/1000");
    EXPECT_EQ(res->body, body.substr(995));

    res = client.Get("/Default/x.bundle", {{"Range", "bytes=1000-"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 416);
    EXPECT_EQ(res->get_header_value("Content-Range"), "bytes */1000");
    EXPECT_TRUE(res->body.empty());

    res = client.Head("/Default/x.bundle");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Length"), "1000");
}

// Guards against paths that reach outside the served folder, and against
// missing files answered with anything but 404.
TEST_F(PackageServerTest, AnswersNotFoundOutsideTheRoot) {
    std::filesystem::create_symlink(dir.path() / "secret.txt", dir.path() / "root" / "link.txt");
    const auto server = Serve(false);
    httplib::Client client(server->BaseUrl());
    for (const char* path :
         {"/Default/missing.bundle", "/%2e%2e/secret.txt", "/Default/..%2f..%2fsecret.txt",
          "/Default/%2e%2e/%2e%2e/secret.txt", "/link.txt", "/Default", "/", "/update-data"}) {
        SCOPED_TRACE(path);
        const auto res = client.Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
        EXPECT_EQ(res->body.find("secret"), std::string::npos);
    }
}

// Guards against the update-data endpoint serving stale or wrong content.
TEST_F(PackageServerTest, ServesTheUpdateDataFileAsItIsNow) {
    const auto server = Serve(true);
    EXPECT_EQ(server->UpdateDataUrl(), server->BaseUrl() + "/update-data");
    httplib::Client client(server->BaseUrl());
    auto res = client.Get("/update-data");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(res->body, R"({"CurrentVersion": "1.0.3"})");
    dir.Write("update.json", R"({"CurrentVersion": "1.0.4"})");
    res = client.Get("/update-data");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, R"({"CurrentVersion": "1.0.4"})");
}

// Guards against a downloader's parallel keep-alive connections queueing
// behind each other: a dozen open connections are all answered at once
// (a queued one would wait for another's keep-alive to lapse, past this
// client's timeout).
TEST_F(PackageServerTest, AnswersManyOpenConnectionsAtOnce) {
    const auto server = Serve(false);
    std::vector<std::unique_ptr<httplib::Client>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(std::make_unique<httplib::Client>(server->BaseUrl()));
        clients.back()->set_keep_alive(true);
        clients.back()->set_read_timeout(2, 0);
        const auto res = clients.back()->Get("/Default/Default.version");
        ASSERT_TRUE(res) << "connection " << i;
        EXPECT_EQ(res->status, 200);
    }
}

// Guards against silent clients holding the server: with a hundred connections
// open that send nothing (or half a request), a normal request is answered at
// once, well within a client timeout the old one-pool server blew through.
TEST_F(PackageServerTest, HalfOpenConnectionsDoNotHoldOthers) {
    const auto server = Serve(false);
    std::vector<int> silent;
    for (int i = 0; i < 100; ++i) {
        const int sock = ConnectTo(server->Port());
        ASSERT_GE(sock, 0);
        if (i % 2 == 1) {
            const std::string half = "GET /Default/Default.version HTTP/1.1\r\n";
            ASSERT_GT(::send(sock, half.data(), half.size(), 0), 0);
        }
        silent.push_back(sock);
    }
    httplib::Client client(server->BaseUrl());
    client.set_connection_timeout(1, 0);
    client.set_read_timeout(1, 0);
    const auto res = client.Get("/Default/Default.version");
    for (int sock : silent)
        ::close(sock);
    ASSERT_TRUE(res) << "the request waited behind the silent connections";
    EXPECT_EQ(res->body, "1.0.3\n");
}

// Guards against answers held back by Nagle's algorithm: the head and the
// body go out in separate writes, and the body then waited for the client's
// delayed acknowledgement, about 40 ms on many requests of a download. Every
// socket of the server's port (the listener, and the connection it accepted
// from it) sends at once.
TEST_F(PackageServerTest, ConnectionsSendWithoutDelay) {
    const auto server = Serve(false);
    const int sock = ConnectTo(server->Port());
    ASSERT_GE(sock, 0);
    const std::string request = "GET /Default/Default.version HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_GT(::send(sock, request.data(), request.size(), 0), 0);
    char answer[256];
    ASSERT_GT(::recv(sock, answer, sizeof answer, 0), 0);  // accepted and answered, kept alive
    int serverSockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != server->Port())
            continue;
        int noDelay = 0;
        socklen_t size = sizeof noDelay;
        ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
        EXPECT_NE(noDelay, 0) << "socket " << fd;
        ++serverSockets;
    }
    ::close(sock);
    EXPECT_GE(serverSockets, 2) << "the listener and the accepted connection";
}

// Guards against a second server sharing a port (SO_REUSEPORT) and answering
// in turn with the first: the port is refused with the reason.
TEST_F(PackageServerTest, RefusesAPortAnotherServerHolds) {
    const auto first = Serve(false);
    PackageServerOptions options;
    options.root = dir.path() / "root";
    options.port = first->Port();
    PackageServer second(options);
    try {
        second.Start();
        ADD_FAILURE() << "a second server bound the port";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot listen on 127.0.0.1:" + std::to_string(first->Port()) +
                      ": the port is in use by another server");
    }
}

// Guards against a stop that hangs or a port that stays taken.
TEST_F(PackageServerTest, StopsAndFreesItsPort) {
    int32_t port = 0;
    {
        const auto server = Serve(false);
        port = server->Port();
    }
    PackageServerOptions options;
    options.root = dir.path() / "root";
    options.port = port;
    PackageServer again(options);
    EXPECT_NO_THROW(again.Start());
    again.Stop();
    again.Stop();
}

}  // namespace
}  // namespace manna::assets

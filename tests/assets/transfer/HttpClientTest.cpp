#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "assets/fixtures/DownloadFixture.h"
#include "platform/framework/HttpClient.h"
#include "support/FaultServer.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace manna;
namespace mt = manna::testing;
using framework::HttpClient;
using framework::HttpResponse;
using mt::Fault;
using mt::FaultServer;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    HttpClientTest() {
        server.Serve("/hello.txt", "hello");
        logged.Attach(engine.log());
    }
    ~HttpClientTest() override { HttpClient::Shared().CancelAll(); }

    HttpResponse Get(const std::string& path, double timeout = 5) {
        std::optional<HttpResponse> result;
        HttpClient::Shared().Get(server.url() + path, timeout, [&](const HttpResponse& r) {
            EXPECT_TRUE(engine.InFrame());
            EXPECT_TRUE(engine.IsMainThread());
            result = r;
        });
        EXPECT_TRUE(mt::PumpUntil(engine, [&] { return result.has_value(); }));
        return result.value_or(HttpResponse{});
    }

    engine::Engine engine;
    FaultServer server;
    manna::testing::LogCapture logged;
};

tasks::Task<void> FetchText(std::string url, double timeout, std::optional<std::string>& text,
                            std::string& error) {
    try {
        text = co_await HttpClient::GetText(url, timeout);
    } catch (const framework::HttpError& e) {
        error = e.what();
    }
}

// A self-signed certificate for 127.0.0.1 (name and address); false when
// openssl cannot make one.
bool MakeCertificate(const std::string& key, const std::string& cert) {
    const std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + cert + "' >/dev/null 2>&1";
    return std::system(make.c_str()) == 0;
}

}  // namespace

// Guards against responses delivered off the main thread or outside a frame,
// and against HTTP error statuses being reported as transport failures.
TEST_F(HttpClientTest, DeliversStatusAndBodyInsideTheFrame) {
    const HttpResponse ok = Get("/hello.txt");
    EXPECT_EQ(ok.statusCode, 200);
    EXPECT_EQ(ok.body, "hello");
    EXPECT_TRUE(ok.Ok());

    const HttpResponse missing = Get("/missing.txt");
    EXPECT_EQ(missing.statusCode, 404);
    EXPECT_TRUE(missing.error.empty());
    EXPECT_FALSE(missing.Ok());
}

// Guards against a stalled server holding a request past its timeout, and
// against a refused connection looking like an answer.
TEST_F(HttpClientTest, TimeoutAndRefusedConnectionAreReported) {
    server.Inject("/hello.txt", Fault::Stall);
    const HttpResponse stalled = Get("/hello.txt", 0.3);
    EXPECT_TRUE(stalled.timedOut);
    EXPECT_FALSE(stalled.error.empty());

    std::optional<HttpResponse> refused;
    HttpClient::Shared().Get("http://127.0.0.1:1/x", 2,
                             [&](const HttpResponse& r) { refused = r; });
    ASSERT_TRUE(mt::PumpUntil(engine, [&] { return refused.has_value(); }));
    EXPECT_EQ(refused->statusCode, 0);
    EXPECT_FALSE(refused->timedOut);
    EXPECT_FALSE(refused->error.empty());
}

// Guards against the client following URLs to local files or other schemes
// that an outside answer (a redirected host) could name.
TEST_F(HttpClientTest, OnlyHttpSchemesAreFetched) {
    std::optional<HttpResponse> local;
    HttpClient::Shared().Get("file:///etc/hostname", 2, [&](const HttpResponse& r) { local = r; });
    ASSERT_TRUE(mt::PumpUntil(engine, [&] { return local.has_value(); }));
    EXPECT_FALSE(local->error.empty());
    EXPECT_TRUE(local->body.empty());
}

// Guards the text GET's contract: body on success, a warning and empty text on
// timeout, an error naming URL and status otherwise.
TEST_F(HttpClientTest, GetTextYieldsBodyEmptyTextOrError) {
    struct Case {
        std::string path;
        Fault fault;
        std::optional<std::string> text;
        std::string error;
        bool warns;
    } cases[] = {
        {"/hello.txt", Fault::None, "hello", "", false},
        {"/hello.txt", Fault::Stall, "", "", true},
        {"/missing.txt", Fault::None, std::nullopt,
         "Failed to fetch '" + server.url() + "/missing.txt': HTTP 404", false},
        {"/hello.txt", Fault::ServerError, std::nullopt, "': HTTP 500", false},
    };
    for (const auto& c : cases) {
        logged.Clear();
        if (c.fault != Fault::None)
            server.Inject(c.path, c.fault);
        std::optional<std::string> text;
        std::string error;
        engine.scheduler().Spawn(FetchText(server.url() + c.path, 0.3, text, error));
        ASSERT_TRUE(mt::PumpUntil(engine, [&] { return text.has_value() || !error.empty(); }));
        EXPECT_EQ(text, c.text) << c.path << " " << ToString(c.fault);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(c.error.empty(), error.empty()) << error;
        EXPECT_EQ(logged.Texts(engine::LogType::Warning).size(), c.warns ? 1u : 0u)
            << ToString(c.fault);
        if (c.warns && !logged.Texts(engine::LogType::Warning).empty()) {
            EXPECT_NE(logged.Texts(engine::LogType::Warning)[0].find("timed out"),
                      std::string::npos);
        }
    }
}

// Guards the streamed form the downloader relies on: the Range asked for is
// sent, and the head (206, Content-Range) arrives before the body; and the
// next request, on the handle reused from this one, asks for the whole body.
TEST_F(HttpClientTest, StreamedRangeRequestSeesHeadThenBody) {
    std::mutex mutex;
    std::vector<std::string> events;
    bool finished = false;
    framework::HttpStreamRequest request;
    request.url = server.url() + "/hello.txt";
    request.rangeStart = 2;
    request.onHead = [&](const framework::HttpHead& head) {
        std::lock_guard lock(mutex);
        events.push_back(std::to_string(head.statusCode) + " " + head.contentRange + " " +
                         std::to_string(head.contentLength));
        return true;
    };
    request.onBody = [&](const char* data, size_t size) {
        std::lock_guard lock(mutex);
        events.push_back(std::string(data, size));
        return true;
    };
    request.onDone = [&](const framework::HttpOutcome& outcome) {
        std::lock_guard lock(mutex);
        events.push_back("done:" + outcome.error);
        finished = true;
    };
    HttpClient::Shared().Start(std::move(request));
    ASSERT_TRUE(mt::PumpUntil(engine, [&] {
        std::lock_guard lock(mutex);
        return finished;
    }));
    EXPECT_EQ(events, (std::vector<std::string>{"206 bytes 2-4/5 3", "llo", "done:"}));
    EXPECT_EQ(server.Ranges("/hello.txt"), std::vector<std::string>{"bytes=2-"});

    const HttpResponse whole = Get("/hello.txt");
    EXPECT_EQ(whole.statusCode, 200);
    EXPECT_EQ(whole.body, "hello");
}

// Streamed transfers that record, under a lock, the thread of each head and
// how each ended.
struct StreamRecorder {
    std::mutex mutex;
    int heads = 0;
    std::vector<framework::HttpOutcome> outcomes;
    std::set<std::thread::id> threads;
    bool oneThreadEach = true;

    framework::HttpStreamRequest Request(const std::string& url) {
        auto thread = std::make_shared<std::thread::id>();
        framework::HttpStreamRequest request;
        request.url = url;
        request.onHead = [this, thread](const framework::HttpHead&) {
            std::lock_guard lock(mutex);
            *thread = std::this_thread::get_id();
            threads.insert(*thread);
            ++heads;
            return true;
        };
        request.onBody = [](const char*, size_t) { return true; };
        request.onDone = [this, thread](const framework::HttpOutcome& outcome) {
            std::lock_guard lock(mutex);
            oneThreadEach = oneThreadEach &&
                            (*thread == std::thread::id() || *thread == std::this_thread::get_id());
            outcomes.push_back(outcome);
        };
        return request;
    }
    bool Pump(engine::Engine& engine, std::function<bool()> done, double seconds = 20) {
        return mt::PumpUntil(
            engine,
            [&] {
                std::lock_guard lock(mutex);
                return done();
            },
            seconds);
    }
};

// Guards the lanes: a cancel by id reaches a stalled transfer on whichever
// lane took it (a cancel sent to the wrong lane would leave it waiting for the
// server), and each request's callbacks stay on one thread.
TEST_F(HttpClientTest, CancelReachesTransfersOnEveryLane) {
    constexpr size_t kTransfers = 6;
    StreamRecorder record;  // outlives the client, whose end runs what is left
    HttpClient client(3);
    std::vector<uint64_t> ids;
    for (size_t i = 0; i < kTransfers; ++i) {
        const std::string path = "/stall" + std::to_string(i);
        server.Serve(path, std::string(4096, 'x'));
        server.Inject(path, Fault::Stall);
        ids.push_back(client.Start(record.Request(server.url() + path)));
    }
    ASSERT_TRUE(record.Pump(engine, [&] { return record.heads == kTransfers; }));
    for (uint64_t id : ids)
        client.Cancel(id);
    // Well before the stall ends (3 s), every transfer is stopped by its cancel.
    ASSERT_TRUE(record.Pump(
        engine, [&] { return record.outcomes.size() == kTransfers; }, 1.5));
    std::lock_guard lock(record.mutex);
    EXPECT_EQ(record.threads.size(), 3u);
    EXPECT_TRUE(record.oneThreadEach);
    for (const auto& outcome : record.outcomes)
        EXPECT_TRUE(outcome.aborted) << outcome.error;
}

// Guards the stop flag the downloader cancels with: once set, it stops the
// running transfers on every lane and one waiting out its delay, and a
// transfer started after it never reaches the server.
TEST_F(HttpClientTest, StopFlagEndsRunningWaitingAndLaterTransfers) {
    constexpr size_t kRunning = 4;
    StreamRecorder record;
    HttpClient client(2);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const auto start = [&](const std::string& path, double delay) {
        auto request = record.Request(server.url() + path);
        request.delaySeconds = delay;
        request.stop = stop;
        client.Start(std::move(request));
    };
    for (size_t i = 0; i < kRunning; ++i) {
        const std::string path = "/stall" + std::to_string(i);
        server.Serve(path, std::string(4096, 'x'));
        server.Inject(path, Fault::Stall);
        start(path, 0);
    }
    start("/hello.txt", 10);
    ASSERT_TRUE(record.Pump(engine, [&] { return record.heads == kRunning; }));
    *stop = true;
    client.CheckStops();
    ASSERT_TRUE(record.Pump(
        engine, [&] { return record.outcomes.size() == kRunning + 1; }, 1.5));

    start("/hello.txt", 0);
    ASSERT_TRUE(record.Pump(engine, [&] { return record.outcomes.size() == kRunning + 2; }));
    std::lock_guard lock(record.mutex);
    for (const auto& outcome : record.outcomes)
        EXPECT_TRUE(outcome.aborted) << outcome.error;
    EXPECT_EQ(server.RequestCount("/hello.txt"), 0);
}

// Guards TLS peer verification: a server whose certificate no trusted
// authority signed must be refused, not read.
TEST(HttpClientTls, UntrustedCertificateIsRefused) {
    mt::TempDir dir;
    const std::string key = dir.File("key.pem"), cert = dir.File("cert.pem");
    if (!MakeCertificate(key, cert))
        GTEST_SKIP() << "openssl cannot make a test certificate";
    httplib::SSLServer tls(cert.c_str(), key.c_str());
    ASSERT_TRUE(tls.is_valid());
    tls.Get("/secret", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secret", "text/plain");
    });
    const int port = tls.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { tls.listen_after_bind(); });
    while (!tls.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    engine::Engine engine;
    std::optional<HttpResponse> response;
    HttpClient::Shared().Get("https://127.0.0.1:" + std::to_string(port) + "/secret", 5,
                             [&](const HttpResponse& r) { response = r; });
    EXPECT_TRUE(mt::PumpUntil(engine, [&] { return response.has_value(); }));
    tls.stop();
    serving.join();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, 0);
    EXPECT_NE(response->error.find("certificate"), std::string::npos) << response->error;
    EXPECT_TRUE(response->body.empty());
}

// Guards against an answer moving a transfer off TLS: an https server's
// redirect to plain http is refused with a line saying why (the http host is
// never asked), while a redirect that stays on https is followed.
TEST(HttpClientTls, RedirectNeverLowersTheScheme) {
    mt::TempDir dir;
    const std::string key = dir.File("key.pem"), cert = dir.File("cert.pem");
    if (!MakeCertificate(key, cert))
        GTEST_SKIP() << "openssl cannot make a test certificate";
    FaultServer plain;
    plain.Serve("/hello.txt", "hello");
    httplib::SSLServer tls(cert.c_str(), key.c_str());
    ASSERT_TRUE(tls.is_valid());
    tls.set_keep_alive_max_count(1);  // no idle connection holds the stop
    const int port = tls.bind_to_any_port("127.0.0.1");
    const std::string secure = "https://127.0.0.1:" + std::to_string(port);
    tls.Get("/down", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(plain.url() + "/hello.txt");
    });
    tls.Get("/along", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(secure + "/secret");
    });
    tls.Get("/secret", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secret", "text/plain");
    });
    std::thread serving([&] { tls.listen_after_bind(); });
    while (!tls.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const auto fetch = [&](const std::string& path) {
        std::mutex mutex;
        std::string body;
        std::optional<framework::HttpOutcome> done;
        framework::HttpStreamRequest request;
        request.url = secure + path;
        request.caFile = cert;
        request.onBody = [&](const char* data, size_t size) {
            std::lock_guard lock(mutex);
            body.append(data, size);
            return true;
        };
        request.onDone = [&](const framework::HttpOutcome& outcome) {
            std::lock_guard lock(mutex);
            done = outcome;
        };
        HttpClient::Shared().Start(std::move(request));
        for (int i = 0; i < 5000; ++i) {
            {
                std::lock_guard lock(mutex);
                if (done)
                    return std::make_pair(body, *done);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::make_pair(body, framework::HttpOutcome{0, "no answer"});
    };
    const auto [downBody, down] = fetch("/down");
    const auto [alongBody, along] = fetch("/along");
    tls.stop();
    serving.join();
    EXPECT_TRUE(downBody.empty());
    EXPECT_NE(down.error.find("redirect refused: it leaves https"), std::string::npos)
        << down.error;
    EXPECT_EQ(plain.RequestCount("/hello.txt"), 0);
    EXPECT_EQ(along.error, "");
    EXPECT_EQ(alongBody, "secret");
}

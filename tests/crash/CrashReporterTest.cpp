#include <gtest/gtest.h>

#include <httplib.h>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/UrlText.h"
#include "platform/crash/CrashReporter.h"
#include "platform/crash/DependencyStatus.h"
#include "platform/engine/Engine.h"
#include "platform/framework/CurlLibrary.h"
#include "platform/framework/HttpClient.h"
#include "platform/framework/Log.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace manna;

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A loopback endpoint that records the bodies posted to it.
struct Endpoint {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::vector<std::string> bodies;
    explicit Endpoint(int status = 200) {
        server.Post("/reports",
                    [this, status](const httplib::Request& req, httplib::Response& res) {
                        std::lock_guard lock(mutex);
                        bodies.push_back(req.body);
                        res.status = status;
                    });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~Endpoint() {
        server.stop();
        thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/reports"; }
};

struct CrashFixture : ::testing::Test {
    manna::testing::TempDir dir;
    engine::Engine engine;
    manna::testing::LogCapture logged;
    void SetUp() override { logged.Attach(engine.log()); }
    void TearDown() override { crash::Reporter::Reset(); }
    std::string ReportsFile() const { return (dir.path() / "reports" / "reports.jsonl").string(); }
};

}  // namespace

// Nothing is recorded before the default instance starts the layer; after it,
// each report is one JSON line, even for text that is not valid UTF-8.
TEST_F(CrashFixture, StoresReportsAsJsonLinesOnceStarted) {
    crash::Reporter::Configure({(dir.path() / "reports").string(), "", 0});
    crash::Reporter::RecordException(crash::ReportedException("too early"));
    EXPECT_FALSE(crash::Reporter::IsStarted());
    crash::App::DefaultInstance();
    crash::Reporter::RecordException(crash::ReportedException("Msg:boom,Stack:at x"));
    crash::Reporter::RecordException(crash::ReportedException("bad \xff bytes"));
    const auto lines = ReadLines(ReportsFile());
    ASSERT_EQ(lines.size(), 2u);
    const auto first = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(first["message"], "Msg:boom,Stack:at x");
    EXPECT_EQ(first["fatal"], false);
    EXPECT_GT(first["time"].get<double>(), 0);
    EXPECT_NO_THROW(nlohmann::json::parse(lines[1]));
}

// With an endpoint, each report is POSTed as its JSON line, off the main thread.
TEST_F(CrashFixture, PostsReportsToTheEndpoint) {
    Endpoint endpoint;
    crash::Reporter::Configure({"", endpoint.Url(), 0});
    crash::App::DefaultInstance();
    crash::Reporter::RecordException(crash::ReportedException("one"));
    crash::Reporter::RecordException(crash::ReportedException("two"));
    crash::Reporter::FlushSends();
    std::lock_guard lock(endpoint.mutex);
    ASSERT_EQ(endpoint.bodies.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(endpoint.bodies[1])["message"], "two");
    EXPECT_TRUE(logged.Texts(engine::LogType::Warning).empty());
}

// A failing endpoint or an unwritable folder is logged once each as a warning
// and never raised to the caller.
TEST_F(CrashFixture, FailuresAreLoggedOnceNeverRaised) {
    Endpoint endpoint(500);
    const auto blocker = dir.Write("file", "not a folder");
    crash::Reporter::Configure({blocker, endpoint.Url(), 0});
    crash::App::DefaultInstance();
    for (int i = 0; i < 3; ++i) {
        EXPECT_NO_THROW(crash::Reporter::RecordException(crash::ReportedException("x")));
        crash::Reporter::FlushSends();
    }
    engine.Step(0.1f);
    ASSERT_EQ(logged.Texts(engine::LogType::Warning).size(), 2u);
    EXPECT_NE(logged.Texts(engine::LogType::Warning)[0].find("Failed to store crash report in"),
              std::string::npos)
        << logged.Texts(engine::LogType::Warning)[0];
    EXPECT_NE(logged.Texts(engine::LogType::Warning)[1].find("Failed to send crash report to '" +
                                                             endpoint.Url() + "': HTTP status 500"),
              std::string::npos)
        << logged.Texts(engine::LogType::Warning)[1];
}

// The dependency check completes asynchronously, in the next frame, with the
// configured status.
TEST_F(CrashFixture, DependencyCheckCompletesInTheNextFrame) {
    crash::Reporter::Configure({"", "", 3});
    auto check = crash::CheckAndFixDependenciesAsync();
    EXPECT_FALSE(check.Done());
    engine.Step(0.1f);
    ASSERT_TRUE(check.Done());
    EXPECT_EQ(check.Get(), crash::DependencyStatus::UnavailableMissing);
    EXPECT_EQ(crash::ToString(check.Get()), "UnavailableMissing");
    EXPECT_EQ(crash::ToString(static_cast<crash::DependencyStatus>(42)), "42");
}

// With the fatal flag on, an uncaught exception ends the process with a fatal
// report on disk.
TEST_F(CrashFixture, UncaughtExceptionIsReportedAsFatal) {
    const auto folder = (dir.path() / "reports").string();
    EXPECT_DEATH(
        {
            crash::Reporter::Configure({folder, "", 0});
            crash::App::DefaultInstance();
            crash::Reporter::SetReportUncaughtExceptionsAsFatal(true);
            std::thread([] { throw std::runtime_error("escaped"); }).join();
        },
        "");
    const auto lines = ReadLines(ReportsFile());
    ASSERT_EQ(lines.size(), 1u);
    const auto report = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(report["fatal"], true);
    EXPECT_EQ(report["message"], "escaped");
}

// Guards against secrets in URLs (a resource host's user and password, a
// signed query) being stored in reports.jsonl or POSTed.
TEST_F(CrashFixture, SecretsInUrlsNeverReachReports) {
    Endpoint endpoint;
    crash::Reporter::Configure({(dir.path() / "reports").string(), endpoint.Url(), 0});
    crash::App::DefaultInstance();
    crash::Reporter::RecordException(crash::ReportedException(
        "Failed to load manifest from 'https://player:hunter2@cdn.example/P/x.manifest"
        "?token=s3cr3t&v=2': HTTP 500"));
    crash::Reporter::FlushSends();
    const std::string expected =
        "Failed to load manifest from 'https://***@cdn.example/P/x.manifest?token=***&v=***': "
        "HTTP 500";
    const auto lines = ReadLines(ReportsFile());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(lines[0])["message"], expected);
    std::lock_guard lock(endpoint.mutex);
    ASSERT_EQ(endpoint.bodies.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(endpoint.bodies[0])["message"], expected);
}

// Guards against secrets in URLs of the shapes a pattern missed (a token in
// the fragment, a URL without a scheme, a password holding a quote or a
// blank) reaching the log, reports.jsonl or the POSTed report. Each URL is
// fetched for real from a loopback server (libcurl reads it), the error goes
// to the log, and every error line goes to crash reporting as the shell's do;
// the raw line a careless caller might write goes the same way. Once with
// libcurl's URL parser, once with the built-in one it falls back to.
TEST_F(CrashFixture, UrlSecretsOfEveryShapeStayOutOfTheLogAndTheReports) {
    Endpoint endpoint;  // its GETs answer 404
    crash::Reporter::Configure({(dir.path() / "reports").string(), endpoint.Url(), 5});
    crash::App::DefaultInstance();
    std::vector<std::string> lines;
    engine.log().SetSink([&](engine::LogType type, const std::string& text) {
        lines.push_back(text);
        if (type == engine::LogType::Error)
            crash::Reporter::RecordException(crash::ReportedException("Msg:" + text));
    });
    const std::string host = "127.0.0.1:" + std::to_string(endpoint.port);
    const std::vector<std::string> urls = {
        "http://" + host + "/p/f#access_token=SECRET",
        "user:SECRET@" + host + "/p/f",
        "http://user:pa\"SECRET@" + host + "/p/f",
        "http://user:pa SECRET@" + host + "/p/f",
        "http://user:it'sSECRET@" + host + "/p/f?token=SECRET",
        "https://" + host + "/p?sig=SECRET#SECRET",
    };
    core::UrlParts parts;
    framework::CurlLibrary::Get();
    ASSERT_TRUE(framework::CurlLibrary::ParseUrl("http://u:p@h/x", parts));
    EXPECT_EQ(core::RedactUrl("http://u:p@h:1"), "http://***@h:1") << "no path is added";
    for (const bool builtIn : {false, true}) {
        if (builtIn)
            core::SetUrlParser(nullptr);
        for (const auto& url : urls) {
            bool answered = false;
            framework::HttpClient::Shared().Get(url, 2, [&](framework::HttpResponse r) {
                framework::Log::Error(
                    "Failed to fetch '" + url +
                    "': " + (r.error.empty() ? "HTTP " + std::to_string(r.statusCode) : r.error));
                answered = true;
            });
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!answered && std::chrono::steady_clock::now() < end) {
                engine.Step(1.0f / 60.0f);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(answered) << url;
            framework::Log::Error(fmt::format("Failed to download 'a.bundle' from \"{}\"", url));
        }
    }
    core::SetUrlParser(&framework::CurlLibrary::ParseUrl);
    crash::Reporter::FlushSends();
    ASSERT_EQ(lines.size(), 4 * urls.size());
    std::vector<std::string> reports = ReadLines(ReportsFile());
    ASSERT_EQ(reports.size(), lines.size());
    std::lock_guard lock(endpoint.mutex);
    ASSERT_EQ(endpoint.bodies.size(), lines.size());
    for (const auto* texts : {&lines, &reports, &endpoint.bodies}) {
        for (const auto& text : *texts) {
            EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
            EXPECT_EQ(text.find("user"), std::string::npos) << text;
            EXPECT_NE(text.find(host), std::string::npos) << "the host stays readable: " << text;
        }
    }
}

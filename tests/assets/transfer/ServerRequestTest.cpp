// Version, manifest and signature requests against a fault server: retries
// with their log lines, Retry-After, the fallback host, and body limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "assets/fixtures/ResourceFixture.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/transfer/RetryBackoff.h"
#include "platform/assets/transfer/ServerRequest.h"
#include "platform/engine/Clock.h"
#include "platform/framework/HttpClient.h"
#include "platform/framework/Log.h"
#include "support/FaultServer.h"

using namespace manna;
namespace mt = manna::testing;
using assets::OperationStatus;
using assets::PlayMode;
using mt::Fault;
using mt::ResourceFixture;

namespace {

constexpr const char* kPkg = ResourceFixture::kPackage;

// A packed version 1.0.0 served by a fault server, and the log's warnings.
class ServerRequestTest : public ::testing::Test {
protected:
    ServerRequestTest() {
        f.PackVersion("1.0.0");
        for (const auto& name :
             {assets::VersionFileName(kPkg), assets::ManifestFileName(kPkg, "1.0.0"),
              assets::SignatureFileName(kPkg, "1.0.0")})
            server.Serve(Path(name), mt::ReadFile(f.PackageFolder() / name));
        framework::Log::SetObserver([this](framework::LogLevel level, const std::string& line) {
            std::lock_guard lock(mutex);
            if (level == framework::LogLevel::Warning)
                warnings.push_back(line);
        });
    }
    ~ServerRequestTest() override { framework::Log::SetObserver({}); }

    static std::string Path(const std::string& file) {
        return std::string("/") + kPkg + "/" + file;
    }
    assets::ResourceModule& Make(std::string fallback = {}, int32_t maxRetryAfterSeconds = 60) {
        auto params = f.Params(PlayMode::WebPlayMode);
        params.downloader.maxRetryAfterSeconds = maxRetryAfterSeconds;
        params.hostServerURL = server.url();
        params.fallbackHostServerURL = std::move(fallback);
        params.downloader.backoffSeconds = 0.05;
        params.maxManifestBytes = 1 << 20;
        auto& m = f.Make(params);
        f.InitOrFail();
        return m;
    }
    template <typename Op>
    void Await(const Op& op) {
        ASSERT_TRUE(f.StepUntil([&] { return op.IsDone(); })) << "operation never finished";
    }
    std::vector<std::string> Warnings() {
        std::lock_guard lock(mutex);
        return warnings;
    }

    ResourceFixture f;
    mt::FaultServer server;
    std::mutex mutex;
    std::vector<std::string> warnings;
};

}  // namespace

// Guards against one transient error (a reset connection, a 500, a 503)
// ending the boot: the version, the manifest and its signature are each asked
// again, and every retry is logged with its cause.
TEST_F(ServerRequestTest, TransientFailuresAreRetriedAndLogged) {
    struct Case {
        std::string file;
        Fault fault;
        std::string cause;
    } cases[] = {
        {assets::VersionFileName(kPkg), Fault::ResetMidBody, ""},
        {assets::VersionFileName(kPkg), Fault::ServerError, "HTTP 500"},
        {assets::ManifestFileName(kPkg, "1.0.0"), Fault::ServerError, "HTTP 500"},
        {assets::ManifestFileName(kPkg, "1.0.0"), Fault::ResetMidBody, ""},
        {assets::SignatureFileName(kPkg, "1.0.0"), Fault::Unavailable, "HTTP 503"},
    };
    for (const auto& c : cases) {
        auto& m = Make();
        warnings.clear();
        server.Inject(Path(c.file), c.fault);
        const int before = server.RequestCount(Path(c.file));
        auto version = m.RequestPackageVersion(false, 10);
        Await(version);
        ASSERT_EQ(version.status(), OperationStatus::Succeeded)
            << c.file << ": " << version.error();
        auto manifest = m.UpdatePackageManifest("1.0.0", false, 10);
        Await(manifest);
        ASSERT_EQ(manifest.status(), OperationStatus::Succeeded)
            << c.file << ": " << manifest.error();
        EXPECT_EQ(server.RequestCount(Path(c.file)) - before, 2) << c.file;
        const auto lines = Warnings();
        ASSERT_EQ(lines.size(), 1u) << c.file;
        EXPECT_NE(lines[0].find("Retrying '" + server.url() + Path(c.file) + "'"),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find("(retry 1 of 3): " + c.cause), std::string::npos) << lines[0];
    }
}

// Guards against retries that ignore the server asking for a pause: a 429 or
// 503 with "Retry-After: 1" is asked again no sooner than a second later.
TEST_F(ServerRequestTest, RetryAfterIsHonoured) {
    const std::string path = Path(assets::VersionFileName(kPkg));
    for (Fault fault : {Fault::TooManyRequests, Fault::Unavailable}) {
        auto& m = Make();
        server.Inject(path, fault);
        const size_t before = server.RequestTimes(path).size();
        auto op = m.RequestPackageVersion(false, 10);
        Await(op);
        ASSERT_EQ(op.status(), OperationStatus::Succeeded) << op.error();
        const auto times = server.RequestTimes(path);
        ASSERT_EQ(times.size(), before + 2);
        EXPECT_GE(times.back() - times[before], 0.99) << ToString(fault);
    }
}

// Guards against a host that keeps failing holding the request: after its
// retries the fallback host answers, and with every host down the error names
// each host's last failure.
TEST_F(ServerRequestTest, FallbackHostAfterTheRetriesAndEveryHostNamed) {
    mt::FaultServer fallback;
    const std::string file = assets::VersionFileName(kPkg);
    fallback.Serve(Path(file), "1.0.0\n");
    auto& m = Make(fallback.url());
    server.Inject(Path(file), Fault::ServerError, -1);
    auto ok = m.RequestPackageVersion(false, 10);
    Await(ok);
    ASSERT_EQ(ok.status(), OperationStatus::Succeeded) << ok.error();
    EXPECT_EQ(server.RequestCount(Path(file)), 4);
    EXPECT_EQ(fallback.RequestCount(Path(file)), 1);

    fallback.Inject(Path(file), Fault::NotFound, -1);
    auto down = m.RequestPackageVersion(false, 10);
    Await(down);
    EXPECT_EQ(down.error(), "Failed to request the version of package '" + std::string(kPkg) +
                                "': '" + server.url() + Path(file) + "': HTTP 500 (4 attempts); '" +
                                fallback.url() + Path(file) + "': HTTP 404");
}

// Guards against answers without an end growing the process until it dies:
// each request stops once its limit is passed, long before the body would end.
TEST_F(ServerRequestTest, EndlessBodiesFailAtTheirLimit) {
    struct Case {
        std::string file;
        int64_t limit;
    } cases[] = {
        {assets::VersionFileName(kPkg), assets::kMaxVersionFileBytes},
        {assets::ManifestFileName(kPkg, "1.0.0"), 1 << 20},
        {assets::SignatureFileName(kPkg, "1.0.0"), assets::kMaxSignatureFileBytes},
    };
    for (const auto& c : cases) {
        auto& m = Make();
        server.Inject(Path(c.file), Fault::EndlessBody);
        std::string error;
        auto version = m.RequestPackageVersion(false, 10);
        Await(version);
        error = version.error();
        if (version.status() == OperationStatus::Succeeded) {
            auto manifest = m.UpdatePackageManifest("1.0.0", false, 10);
            Await(manifest);
            error = manifest.error();
        }
        EXPECT_NE(error.find("the response is larger than " + std::to_string(c.limit) + " bytes"),
                  std::string::npos)
            << error;
        EXPECT_EQ(error.rfind("Failed to ", 0), 0u) << error;
        EXPECT_EQ(server.RequestCount(Path(c.file)), 1) << "a body too large is not asked again";
        EXPECT_LT(server.EndlessBytesSent(Path(c.file)), int64_t{64} << 20) << c.file;
    }
}

// Guards the update-data request the same way: an endless answer fails with
// the limit instead of being read whole.
TEST_F(ServerRequestTest, EndlessUpdateDataFailsAtItsLimit) {
    server.Inject("/update-data", Fault::EndlessBody, -1);
    server.Serve("/update-data", "{}");
    std::string error;
    bool done = false;
    auto fetch = [&]() -> tasks::Task<void> {
        try {
            co_await framework::HttpClient::GetText(server.url() + "/update-data", 10);
        } catch (const framework::HttpError& e) {
            error = e.what();
        }
        done = true;
    };
    f.engine.scheduler().Spawn(fetch());
    ASSERT_TRUE(f.StepUntil([&] { return done; }));
    EXPECT_EQ(error, "Failed to fetch '" + server.url() +
                         "/update-data': the response is larger than 65536 bytes");
}

// Guards against retries in lockstep: the waits of clients that failed
// together are spread over the upper half of the backoff, and a server's
// Retry-After is bounded.
TEST(RetryBackoff, WaitsAreRandomisedAndBounded) {
    std::vector<double> waits;
    for (int i = 0; i < 200; ++i)
        waits.push_back(assets::BackoffSeconds(0.5, 3));
    const auto [low, high] = std::minmax_element(waits.begin(), waits.end());
    EXPECT_GE(*low, 1.0);
    EXPECT_LE(*high, 2.0);
    EXPECT_GT(*high - *low, 0.5) << "the waits are not spread";
    EXPECT_LE(assets::BackoffSeconds(0.5, 30), assets::kMaxBackoffSeconds);

    EXPECT_EQ(assets::ParseRetryAfter("120", 0), 120.0);
    EXPECT_EQ(assets::ParseRetryAfter("Sun, 06 Nov 1994 08:49:37 GMT", 784111770), 7.0);
    EXPECT_FALSE(assets::ParseRetryAfter("soon", 0));
    EXPECT_FALSE(assets::ParseRetryAfter("", 0));
    EXPECT_LE(assets::RetryWaitSeconds(0.5, 1, 503, "86400"),
              assets::kMaxRetryAfterSeconds + assets::kMaxRetryAfterJitterSeconds);
    EXPECT_LT(assets::RetryWaitSeconds(0.5, 1, 500, "86400"), 1.0)
        << "only 429 and 503 ask to wait";
}

// Guards against a request cancelled at shutdown retrying itself past the
// engine's end: a cancel ends it with its cause, and nothing is asked again.
TEST_F(ServerRequestTest, CancelledRequestIsNotRetried) {
    const std::string path = Path(assets::VersionFileName(kPkg));
    auto& m = Make();
    server.Inject(path, Fault::Stall);
    auto op = m.RequestPackageVersion(false, 10);
    ASSERT_TRUE(f.StepUntil([&] { return server.RequestCount(path) == 1; }));
    framework::HttpClient::Shared().CancelAll();
    Await(op);
    EXPECT_EQ(op.status(), OperationStatus::Failed);
    EXPECT_NE(op.error().find("cancelled"), std::string::npos) << op.error();
    f.StepUntil([] { return false; }, 0.3);
    EXPECT_EQ(server.RequestCount(path), 1);
    EXPECT_TRUE(Warnings().empty()) << Warnings()[0];
}

// Guards a host URL with user information and a query string: the package's
// files go into its path with the query kept last, and the retry line shows
// neither the password nor the query value.
TEST_F(ServerRequestTest, HostUrlQueryStaysLastAndSecretsStayOutOfTheLog) {
    const std::string file = assets::VersionFileName(kPkg);
    const std::string path = std::string("/base/") + kPkg + "/" + file;
    server.Serve(path, "1.0.0\n");
    server.Inject(path, Fault::ServerError);
    auto params = f.Params(PlayMode::WebPlayMode);
    const std::string hostPort = server.url().substr(std::string("http://").size());
    params.hostServerURL = "http://player:hunter2@" + hostPort + "/base?token=s3cr3t";
    params.downloader.backoffSeconds = 0.05;
    auto& m = f.Make(params);
    f.InitOrFail();
    auto op = m.RequestPackageVersion(false, 10);
    Await(op);
    ASSERT_EQ(op.status(), OperationStatus::Succeeded) << op.error();
    EXPECT_EQ(server.RequestCount(path), 2);
    const auto lines = Warnings();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("'http://***@" + hostPort + path + "?token=***'"), std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[0].find("hunter2"), std::string::npos) << lines[0];
}

// Guards against a Retry-After over the limit (61 s, a day, a number too long
// to hold) ending the request after one attempt: with a fallback host the
// request goes there at once, without one it waits the limit (1 s here) and
// asks again; the line says which and what the server asked for.
TEST_F(ServerRequestTest, RetryAfterOverTheLimitGoesToTheFallbackOrWaitsTheLimit) {
    const std::string file = assets::VersionFileName(kPkg);
    struct Case {
        Fault fault;
        std::string retryAfter, asked;
    } cases[] = {
        {Fault::TooManyRequests, "61", "61 s"},
        {Fault::Unavailable, "86400", "86400 s"},
        {Fault::TooManyRequests, "99999999999999999999", "more than 10^15 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retryAfter);
        server.SetRetryAfter(c.retryAfter);
        const std::string status = c.fault == Fault::Unavailable ? "HTTP 503" : "HTTP 429";

        mt::FaultServer fallback;
        fallback.Serve(Path(file), "1.0.0\n");
        auto& withFallback = Make(fallback.url());
        warnings.clear();
        server.Inject(Path(file), c.fault);
        const int before = server.RequestCount(Path(file));
        auto moved = withFallback.RequestPackageVersion(false, 10);
        Await(moved);
        ASSERT_EQ(moved.status(), OperationStatus::Succeeded) << moved.error();
        EXPECT_EQ(server.RequestCount(Path(file)) - before, 1);
        EXPECT_EQ(fallback.RequestCount(Path(file)), 1);
        auto lines = Warnings();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "Trying the fallback host '" + fallback.url() + Path(file) +
                                "' after '" + server.url() + Path(file) + "': " + status +
                                ", asked to wait " + c.asked +
                                " (Retry-After), over the 60 s limit");

        auto& alone = Make({}, 1);
        warnings.clear();
        server.Inject(Path(file), c.fault);
        const size_t first = server.RequestTimes(Path(file)).size();
        auto waited = alone.RequestPackageVersion(false, 10);
        Await(waited);
        ASSERT_EQ(waited.status(), OperationStatus::Succeeded) << waited.error();
        const auto times = server.RequestTimes(Path(file));
        ASSERT_EQ(times.size(), first + 2);
        EXPECT_GE(times.back() - times[first], 0.99);
        EXPECT_LT(times.back() - times[first], 3.0);
        lines = Warnings();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("(retry 1 of 3): " + status + ", asked to wait " + c.asked +
                                " (Retry-After), waiting the 1 s limit"),
                  std::string::npos)
            << lines[0];
    }
}

// Guards against a whole player base told "Retry-After: 2" coming back in
// lockstep: 20 clients turned away together (each its own path, so each
// client's wait is seen) ask again no sooner than 2 s later, the waits spread
// over more than half a second.
TEST_F(ServerRequestTest, TwentyClientsToldToWaitComeBackSpreadOut) {
    server.SetRetryAfter("2");
    auto alive = std::make_shared<bool>(true);
    const engine::SteadyClock clock;
    int succeeded = 0;
    std::vector<std::string> paths;
    for (int i = 0; i < 20; ++i) {
        paths.push_back("/client" + std::to_string(i) + "/version");
        server.Serve(paths.back(), "1.0.0\n");
        server.Inject(paths.back(), Fault::TooManyRequests);
    }
    for (const auto& path : paths) {
        assets::ServerRequestParams params;
        params.urls = {server.url() + path};
        params.deadline = clock.Now() + 20;
        params.backoffSeconds = 0.05;
        assets::ServerRequest::Start(params, clock, alive, [&](std::string, std::string error) {
            EXPECT_EQ(error, "");
            ++succeeded;
        });
    }
    ASSERT_TRUE(f.StepUntil([&] { return succeeded == 20; }, 20));
    std::vector<double> waits;
    for (const auto& path : paths) {
        const auto times = server.RequestTimes(path);
        ASSERT_EQ(times.size(), 2u) << path;
        waits.push_back(times[1] - times[0]);
    }
    const auto [low, high] = std::minmax_element(waits.begin(), waits.end());
    EXPECT_GE(*low, 1.99) << "a retry came before the server's wait";
    EXPECT_GT(*high - *low, 0.5) << "the clients came back together";
}

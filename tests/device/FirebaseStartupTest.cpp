#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "device/FirebaseStartup.h"
#include "platform/crash/CrashReporter.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Log.h"
#include "support/LogCapture.h"

using namespace manna;

namespace {

// An engine with a "Firebase" object whose dependency check answers `status`;
// the reports it records and the lines it logs are kept.
struct Firebase {
    engine::Engine engine;
    std::vector<std::string> reports;
    manna::testing::LogCapture logged;
    explicit Firebase(int32_t status) {
        logged.Attach(engine.log());
        crash::Reporter::Configure({"", "", status});
        crash::Reporter::SetObserver(
            [this](const crash::Report& r) { reports.push_back(r.message); });
        engine.CreateObject("Firebase")->AddComponent<Main::FirebaseStartup>();
    }
    ~Firebase() { crash::Reporter::Reset(); }
};

}  // namespace

// Errors are forwarded only once the check reported available, as
// "Msg:" + message + ",Stack:" + stack; warnings and other lines never are.
TEST(FirebaseStartup, ForwardsErrorLinesOnlyAfterStart) {
    Firebase f(0);
    f.engine.log().Write(engine::LogType::Error, "early", "S0");
    EXPECT_FALSE(Main::FirebaseStartup::IsFirebaseInited());
    f.engine.Step(0.1f);
    EXPECT_TRUE(Main::FirebaseStartup::IsFirebaseInited());
    EXPECT_TRUE(crash::Reporter::ReportUncaughtExceptionsAsFatal());

    f.engine.log().Write(engine::LogType::Warning, "careful", "S1");
    f.engine.log().Write(engine::LogType::Log, "info", "S2");
    f.engine.log().Write(engine::LogType::Assert, "assert", "S3");
    f.engine.log().Write(engine::LogType::Exception, "exception", "S4");
    f.engine.log().Write(engine::LogType::Error, "boom", "at Game.Update");
    framework::Log::Error("through the framework");
    ASSERT_EQ(f.reports.size(), 2u);
    EXPECT_EQ(f.reports[0], "Msg:boom,Stack:at Game.Update");
    EXPECT_EQ(f.reports[1].rfind("Msg:through the framework,Stack:", 0), 0u) << f.reports[1];
}

// With dependencies unavailable the warning is written once, naming the
// status, and nothing is ever reported.
TEST(FirebaseStartup, UnavailableDependenciesWarnOnceAndReportNothing) {
    Firebase f(2);
    f.engine.RunFor(1.0, 0.1f);
    f.engine.log().Write(engine::LogType::Error, "boom", "S");
    EXPECT_FALSE(Main::FirebaseStartup::IsFirebaseInited());
    EXPECT_FALSE(crash::Reporter::IsStarted());
    EXPECT_TRUE(f.reports.empty());
    const auto lines = f.logged.Typed();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(),
                   "Warning:8558_Could not resolve all Firebase dependencies: UnavailableInvalid"),
        1);
}

// An error inside the reporter never reaches the code that logged, and never
// feeds back into the log.
TEST(FirebaseStartup, ReporterErrorsAreSwallowed) {
    Firebase f(0);
    f.engine.Step(0.1f);
    int calls = 0;
    crash::Reporter::SetObserver([&](const crash::Report&) {
        ++calls;
        framework::Log::Error("reporter logs an error");
        throw std::runtime_error("reporter broke");
    });
    f.logged.Clear();
    EXPECT_NO_THROW(f.engine.log().Write(engine::LogType::Error, "boom", "S"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(f.logged.Typed(),
              (std::vector<std::string>{"Error:boom", "Error:reporter logs an error"}));
}

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/framework/Log.h"
#include "platform/framework/WLog.h"
#include "support/LogCapture.h"

using namespace manna;

namespace {
struct Captured {
    engine::Engine engine;
    manna::testing::LogCapture logged;
    Captured() { logged.Attach(engine.log()); }
};
}  // namespace

// Each form of the facade must write its exact line at its level.
TEST(WLog, WritesEachFormAtItsLevel) {
    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> expected;
    } cases[] = {
        {"Debug tag", [] { WLog::Debug("T", "m"); }, {"Log:8558_[T]m"}},
        {"Debug values", [] { WLog::Debug("a", 1, "b"); }, {"Log:8558_ a1b"}},
        {"Debug mixed",
         [] { WLog::Debug(true, 1.5, nullptr, 'c', 0.1f); },
         {"Log:8558_ True1.5c0.1"}},
        {"Debug one value", [] { WLog::Debug("x"); }, {"Log:8558_ x"}},
        {"Debug vector",
         [] {
             WLog::Debug(std::vector<WLogValue>{2, false});
         },
         {"Log:8558_ 2False"}},
        {"Info tag absent", [] { WLog::Info("T", nullptr); }, {"Log:8558_[T]"}},
        {"Info", [] { WLog::Info(std::optional<std::string>()); }, {"Log:8558_"}},
        {"Warn", [] { WLog::Warn("x"); }, {"Warning:8558_x"}},
        {"Warn tag",
         [] { WLog::Warn("T", int64_t{-9000000000}); },
         {"Warning:8558_[T]-9000000000"}},
        {"Error", [] { WLog::Error(std::string("m")); }, {"Error:8558_m"}},
        {"Error tag", [] { WLog::Error("T", 2.25); }, {"Error:8558_[T]2.25"}},
        {"Assert true", [] { WLog::Assert(true, "m"); }, {}},
        {"Assert false", [] { WLog::Assert(false, "m"); }, {"Error:8558_m"}},
    };
    for (const auto& c : cases) {
        Captured log;
        c.call();
        EXPECT_EQ(log.logged.Typed(), c.expected) << c.name;
    }
}

// Both Info forms write at the framework's debug level: with the minimum at
// info they are dropped while warnings still show.
TEST(WLog, InfoWritesAtDebugLevel) {
    Captured log;
    const auto before = framework::Log::MinimumLevel();
    framework::Log::SetMinimumLevel(framework::LogLevel::Info);
    WLog::Info("T", "m");
    WLog::Info("m");
    WLog::Warn("w");
    framework::Log::SetMinimumLevel(before);
    EXPECT_EQ(log.logged.Typed(), (std::vector<std::string>{"Warning:8558_w"}));
}

// The sign is "8558_" on every call.
TEST(WLog, SignIsStable) {
    EXPECT_EQ(WLog::GetProgjectSign(), "8558_");
    EXPECT_EQ(WLog::GetProgjectSign(), "8558_");
}

#pragma once
// A test with the reference host running in an embedded JVM under
// -Xcheck:jni. Everything the JVM prints is kept; a test fails when it printed
// any warning (a missed exception check, local references piling up, a bad
// argument to JNI). The engine's log is captured too.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/Engine.h"
#include "platform/java/JavaClass.h"
#include "platform/java/Jvm.h"
#include "support/LogCapture.h"
#include "support/TestJvm.h"

namespace manna::testing {

class JvmTest : public ::testing::Test {
protected:
    using Line = LogCapture::Line;

    void SetUp() override {
        StartTestJvm({"-Dmanna.host.eventDelayMs=5", "-Dmanna.host.adLoadMs=10"});
        engine_ = std::make_unique<engine::Engine>();
        log_.Attach(engine_->log());
        HostCall<void>("manna.host.CallLog", "clear");
    }

    void TearDown() override { EXPECT_EQ(JvmWarnings(), "") << "the JVM printed warnings"; }

    template <typename R, typename... Args>
    static R HostCall(const char* cls, const char* method, const Args&... args) {
        return java::JavaClass::Find(cls).CallStatic<R>(method, args...);
    }

    // The calls the reference host received, oldest first.
    static nlohmann::json HostCalls() {
        return nlohmann::json::parse(
            HostCall<std::optional<std::string>>("manna.host.CallLog", "asJson").value());
    }

    std::vector<std::string> ErrorLines() { return log_.Texts(engine::LogType::Error); }
    std::vector<Line> Lines() { return log_.Lines(); }

    // Steps frames until the predicate holds, giving the host's own threads
    // real time to run between frames; false after `seconds` of waiting.
    bool PumpUntil(const std::function<bool()>& predicate, double seconds = 10.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            engine_->Step(1.0f / 60.0f);
            if (predicate())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::unique_ptr<engine::Engine> engine_;
    LogCapture log_;
};

}  // namespace manna::testing

#pragma once
// The reference native host in the embedded JVM, with the facade initialised
// over it, for tests that assert on what the host received. One per process
// (a JVM cannot be created twice); each test runs in its own process.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analytics/MobileAb.h"
#include "bridge/AndroidAppBase.h"
#include "bridge/JavaHost.h"
#include "bridge/MobileBase.h"
#include "platform/engine/Engine.h"
#include "platform/java/JavaClass.h"
#include "support/TempDir.h"
#include "support/TestJvm.h"

namespace manna::testing {

struct ReferenceHostOptions {
    // The remote values the host answers with: {"remoteConfig": {...}, "abValues": {...}}.
    nlohmann::json remoteConfig = nlohmann::json::object();
    int adLoadMs = 1;
    int eventDelayMs = 1;
};

class ReferenceHost {
public:
    explicit ReferenceHost(const ReferenceHostOptions& options = {}) {
        // Under checked JNI; everything the JVM prints is kept, and a warning
        // fails the test when the host goes.
        StartTestJvm(
            {"-Dmanna.host.remoteConfig=" + dir_.Write("remote.json", options.remoteConfig.dump()),
             "-Dmanna.host.adLoadMs=" + std::to_string(options.adLoadMs),
             "-Dmanna.host.eventDelayMs=" + std::to_string(options.eventDelayMs)});
        MobileApp::AndroidAppBase::PlayerClass = "manna.host.Player";
        MobileApp::MobileBase::Init(false);
    }

    ~ReferenceHost() {
        if (const std::string warnings = JvmWarnings(); !warnings.empty())
            ADD_FAILURE() << "the JVM printed:\n" << warnings;
    }

    engine::Engine& engine() { return engine_; }

    // The calls the host's bridge received since the last Clear, in order;
    // each {"method", "key", "intValue", "boolValue", "strValue", "object"}.
    nlohmann::json Calls() const {
        auto text = java::JavaClass::Find("manna.host.CallLog")
                        .CallStatic<std::optional<std::string>>("asJson");
        return nlohmann::json::parse(text.value_or("[]"));
    }
    // Those of one action identifier.
    std::vector<nlohmann::json> CallsOf(const std::string& key) const {
        std::vector<nlohmann::json> found;
        for (const auto& call : Calls())
            if (call.value("key", nlohmann::json()).is_string() && call["key"] == key)
                found.push_back(call);
        return found;
    }
    void Clear() const { java::JavaClass::Find("manna.host.CallLog").CallStatic<void>("clear"); }

    // The host reports one event from a thread of its own; it reaches the
    // listeners in a later frame.
    void Report(const std::string& key, int32_t intValue, const std::string& strValue) const {
        java::JavaClass::Find("manna.host.Bridge")
            .CallStatic<void>("reportFromHostThread", key, intValue, strValue);
    }

    // Waits until the host's start-up callbacks (remote config fetched,
    // server time synchronised) have been delivered, so a test's own events
    // are the only ones that follow.
    bool WaitForStartupEvents() {
        bool ab = false, ntp = false;
        const MobileApp::MobileAb::Listener onAb([&ab] { ab = true; });
        const MobileApp::MobileAb::Listener onNtp([&ntp] { ntp = true; });
        MobileApp::MobileAb::AddAbListener(onAb);
        MobileApp::MobileAb::AddNtpListener(onNtp);
        const bool arrived = RunUntil([&] { return ab && ntp; });
        MobileApp::MobileAb::RemoveAbListener(onAb);
        MobileApp::MobileAb::RemoveNtpListener(onNtp);
        return arrived;
    }

    // Steps frames until the predicate holds. The host answers on its own
    // threads, so this waits for them, frame by frame, up to the limit.
    bool RunUntil(const std::function<bool()>& predicate, int64_t maxFrames = 2000000) {
        return engine_.RunUntil(predicate, maxFrames);
    }
    // Steps enough frames for every event already queued to be delivered.
    void Drain() {
        engine_.Step(1.0f / 60);
        engine_.Step(1.0f / 60);
    }

private:
    TempDir dir_;
    engine::Engine engine_;
};

}  // namespace manna::testing

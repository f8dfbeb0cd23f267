#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ads/HostRoundTrip.h"
#include "bridge/JavaHost.h"
#include "bridge/MobileConst.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Settings.h"
#include "platform/java/JavaClass.h"
#include "support/LogCapture.h"

using MobileApp::MobileConst;

namespace {

// Matches a substring, so text around the expected part does not matter.
bool Logged(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

}  // namespace

// Without a native host the round trip must still complete, on the empty
// host's simulated ad events, with the reward and the close logged.
TEST(HostRoundTrip, CompletesOnTheEmptyHost) {
    manna::engine::Engine engine;
    manna::testing::LogCapture logged(engine.log());
    manna::framework::Settings::SetCurrent(
        manna::framework::Settings(nlohmann::json{{"host", {{"kind", "empty"}}}}, "test"));
    MobileApp::Demo::RunHostRoundTrip();
    EXPECT_TRUE(MobileApp::Demo::RoundTripFinished());
    EXPECT_TRUE(Logged(logged.Texts(), "[HostRoundTrip] Reward received (ecpm 0)"));
    EXPECT_TRUE(Logged(logged.Texts(), "[HostRoundTrip] Rewarded ad closed"));
}

// On the reference host the events, the reads and the ad request must reach
// the host, and the reward and close arrive from its threads in later frames.
TEST(HostRoundTrip, CompletesOnTheReferenceHost) {
    manna::engine::Engine engine;
    manna::testing::LogCapture logged(engine.log());
    manna::framework::Settings::SetCurrent(manna::framework::Settings(
        nlohmann::json{
            {"host",
             {{"kind", "java"},
              {"jvmOptions",
               {"-Xcheck:jni", "-Dmanna.host.adLoadMs=1", "-Dmanna.host.eventDelayMs=1"}}}}},
        "test"));
    MobileApp::Demo::RunHostRoundTrip();
    EXPECT_FALSE(MobileApp::Demo::RoundTripFinished());
    ASSERT_TRUE(engine.RunUntil([] { return MobileApp::Demo::RoundTripFinished(); }, 2000000));
    EXPECT_TRUE(Logged(logged.Texts(), "[HostRoundTrip] Using the reference host"));
    EXPECT_TRUE(Logged(logged.Texts(), "[HostRoundTrip] Reward received (ecpm 0.0125)"));
    EXPECT_TRUE(Logged(logged.Texts(), "[HostRoundTrip] Rewarded ad closed"));

    const auto calls = nlohmann::json::parse(manna::java::JavaClass::Find("manna.host.CallLog")
                                                 .CallStatic<std::optional<std::string>>("asJson")
                                                 .value());
    std::vector<std::string> keys;
    for (const auto& call : calls)
        keys.push_back(call.value("key", ""));
    auto has = [&](const std::string& key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    EXPECT_TRUE(has(MobileConst::Report()));
    EXPECT_TRUE(has(MobileConst::ReportFirebaseEvent()));
    EXPECT_TRUE(has(MobileConst::GetRemoteConfigINTValue()));
    EXPECT_TRUE(has(MobileConst::GetServerTimestamp()));
    EXPECT_TRUE(has(MobileConst::Load2ShowAD()));
}

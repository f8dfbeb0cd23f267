#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "analytics/MobileAb.h"
#include "analytics/ReferenceHost.h"
#include "bridge/EmptyAppBase.h"
#include "bridge/MobileBase.h"
#include "bridge/MobileConst.h"
#include "platform/core/Errors.h"
#include "support/LogCapture.h"

using MobileApp::MobileAb;
using MobileApp::MobileConst;
using nlohmann::json;

namespace {

std::string Upper(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

manna::testing::ReferenceHostOptions RemoteValues() {
    manna::testing::ReferenceHostOptions options;
    options.remoteConfig = json::parse(R"({
      "remoteConfig": {"minus_one": -1, "seven": 7,
                       "f_near": -1.0000001, "f_edge_in": -1.000001, "f_edge_out": -1.0000011,
                       "f_far": -1.01, "f_half": 0.5,
                       "s_empty": "", "s_text": "hello", "b_on": true, "b_off": false},
      "abValues": {"ab_minus_one": -1, "ab_three": 3}
    })");
    return options;
}

class AbOnHost : public ::testing::Test {
protected:
    manna::testing::ReferenceHost host{RemoteValues()};
    void SetUp() override { ASSERT_TRUE(host.WaitForStartupEvents()); }
};

}  // namespace

// A host answer of -1 (or no value) must give the caller's default on both
// int reads, and a real value must pass through.
TEST_F(AbOnHost, IntReadsTurnTheSentinelIntoTheDefault) {
    EXPECT_EQ(MobileAb::GetAbIntValue("minus_one", 42), 42);
    EXPECT_EQ(MobileAb::GetAbIntValue("missing", 42), 42);
    EXPECT_EQ(MobileAb::GetAbIntValue("seven", 42), 7);
    EXPECT_EQ(MobileAb::GetRemoteAbValue("ab_minus_one", 5), 5);
    EXPECT_EQ(MobileAb::GetRemoteAbValue("ab_three", 5), 3);
    const auto reads = host.CallsOf(MobileConst::GetRemoteConfigINTValue());
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[2]["strValue"], "seven");
    EXPECT_EQ(reads[2]["intValue"], 0);
}

// The float sentinel is matched within a relative millionth of -1.0: closer
// answers give the default, anything further away passes through.
TEST_F(AbOnHost, FloatReadUsesTheToleranceOfTheSentinel) {
    struct Case {
        const char* key;
        float expected;
    } cases[] = {{"f_near", 9.0f},  {"f_edge_in", 9.0f}, {"f_edge_out", -1.0000011f},
                 {"f_far", -1.01f}, {"f_half", 0.5f},    {"missing", 9.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(MobileAb::GetAbFloatValue(c.key, 9.0f), c.expected) << c.key;
}

// The tolerance itself, including answers the host file cannot carry.
TEST(AbFloatTolerance, EdgeValues) {
    EXPECT_TRUE(MobileAb::IsDefaultFloat(-1.0f));
    EXPECT_TRUE(MobileAb::IsDefaultFloat(-1.0000001f));
    EXPECT_TRUE(MobileAb::IsDefaultFloat(-0.9999991f));
    EXPECT_FALSE(MobileAb::IsDefaultFloat(-0.999998f));
    EXPECT_FALSE(MobileAb::IsDefaultFloat(-1.01f));
    EXPECT_FALSE(MobileAb::IsDefaultFloat(1.0f));
    EXPECT_FALSE(MobileAb::IsDefaultFloat(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(MobileAb::IsDefaultFloat(-std::numeric_limits<float>::infinity()));
}

// Strings: the empty answer gives the default, a null default included;
// booleans come back as the host answers.
TEST_F(AbOnHost, StringAndBooleanReads) {
    EXPECT_EQ(MobileAb::GetAbStringValue("s_empty", "dflt"), "dflt");
    EXPECT_EQ(MobileAb::GetAbStringValue("s_empty", std::nullopt), std::nullopt);
    EXPECT_EQ(MobileAb::GetAbStringValue("missing", "dflt"), "dflt");
    EXPECT_EQ(MobileAb::GetAbStringValue("s_text", "dflt"), "hello");
    EXPECT_TRUE(MobileAb::GetAbBooleanValue("b_on"));
    EXPECT_FALSE(MobileAb::GetAbBooleanValue("b_off"));
}

// Server time: once the host's update callback has arrived HadInitNtpTime is
// true without asking the host again, and the time is the host's clock.
TEST_F(AbOnHost, ServerTimeAfterTheUpdateCallback) {
    host.Clear();
    EXPECT_TRUE(MobileAb::HadInitNtpTime());
    EXPECT_TRUE(host.CallsOf(MobileConst::IsServerTimestampUpdated()).empty());
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    EXPECT_NEAR(static_cast<double>(MobileAb::GetCurrentNtpTime()), static_cast<double>(now),
                60000.0);
    EXPECT_EQ(host.CallsOf(MobileConst::GetServerTimestamp()).size(), 1u);
}

// Listeners run in registration order, twice when added twice; removal takes
// one registration; keys match ignoring case; other keys change nothing.
TEST_F(AbOnHost, ListenersRunInOrderWithDuplicatesAndRemoval) {
    std::vector<std::string> calls;
    const MobileAb::Listener a([&] { calls.push_back("a"); });
    const MobileAb::Listener b([&] { calls.push_back("b"); });
    const MobileAb::Listener t([&] { calls.push_back("t"); });
    MobileAb::AddAbListener(a);
    MobileAb::AddAbListener(b);
    MobileAb::AddAbListener(a);
    MobileAb::AddNtpListener(t);

    host.Report(Upper(MobileConst::RemoteConfigSuc()), 0, "");
    host.Drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a"}));

    calls.clear();
    MobileAb::RemoveAbListener(a);
    host.Report(MobileConst::RemoteConfigSuc(), 7, "ignored");
    host.Report(MobileConst::ServerTimestampUpdateSuc(), 0, "");
    host.Report("SomethingElse", 0, "");
    host.Drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"b", "a", "t"}));
}

// The server-time flag is set before the listeners run, so a listener that
// asks already sees true.
TEST(AbServerTimeFlag, IsSetBeforeTheListenersRun) {
    manna::testing::ReferenceHostOptions options;
    options.eventDelayMs = 60000;  // the host's own update never comes in this test
    manna::testing::ReferenceHost host(options);
    EXPECT_FALSE(MobileAb::HadInitNtpTime()) << "the host has not synchronised yet";
    bool seen = false;
    MobileAb::AddNtpListener(MobileAb::Listener([&] { seen = MobileAb::HadInitNtpTime(); }));
    host.Report(MobileConst::ServerTimestampUpdateSuc(), 0, "");
    host.Drain();
    EXPECT_TRUE(seen);
}

// A listener that raises ends that notification (later listeners are not
// called), the bridge logs the failure, and the bridge's other listeners
// still receive the event.
TEST_F(AbOnHost, RaisingListenerEndsTheNotificationOnly) {
    manna::testing::LogCapture logged(host.engine().log());
    bool later = false, otherListener = false;
    MobileAb::AddAbListener(MobileAb::Listener([] { throw std::runtime_error("listener broke"); }));
    MobileAb::AddAbListener(MobileAb::Listener([&] { later = true; }));
    MobileApp::MobileBase::AddAction([&](const MobileApp::AppOnConfiguration& c) {
        if (c.Key() == MobileConst::RemoteConfigSuc())
            otherListener = true;
    });
    host.Report(MobileConst::RemoteConfigSuc(), 0, "");
    host.Drain();
    EXPECT_FALSE(later);
    EXPECT_TRUE(otherListener);
    ASSERT_EQ(logged.Texts(manna::engine::LogType::Error).size(), 1u);
    EXPECT_NE(logged.Texts(manna::engine::LogType::Error)[0].find("listener broke"),
              std::string::npos)
        << logged.Texts(manna::engine::LogType::Error)[0];
}

// Changing a list from inside its own notification is refused at the next
// step, like a raising listener; the change itself stays.
TEST_F(AbOnHost, ChangingTheListDuringItsNotificationFails) {
    manna::testing::LogCapture logged(host.engine().log());
    int added = 0, second = 0;
    const MobileAb::Listener extra([&] { ++added; });
    MobileAb::AddAbListener(MobileAb::Listener([&] { MobileAb::AddAbListener(extra); }));
    MobileAb::AddAbListener(MobileAb::Listener([&] { ++second; }));
    host.Report(MobileConst::RemoteConfigSuc(), 0, "");
    host.Drain();
    EXPECT_EQ(second, 0);
    EXPECT_EQ(added, 0);
    ASSERT_EQ(logged.Texts(manna::engine::LogType::Error).size(), 1u);
    EXPECT_NE(logged.Texts(manna::engine::LogType::Error)[0].find("Collection was modified"),
              std::string::npos)
        << logged.Texts(manna::engine::LogType::Error)[0];
}

// Init registers its listener once, however often it is called.
TEST_F(AbOnHost, RepeatedInitRegistersOneListener) {
    MobileAb::Init();
    MobileAb::Init();
    int calls = 0;
    MobileAb::AddAbListener(MobileAb::Listener([&] { ++calls; }));
    host.Report(MobileConst::RemoteConfigSuc(), 0, "");
    host.Drain();
    EXPECT_EQ(calls, 1);
}

// Without a native host every read gives the caller's default, booleans and
// the server-time flag are true, and the server time is the device clock.
TEST(AbOnEmptyHost, ReadsFallBackAndTimeIsTheDeviceClock) {
    manna::engine::Engine engine;
    MobileApp::MobileBase::Init(true);
    EXPECT_EQ(MobileAb::GetAbIntValue("k", 3), 3);
    EXPECT_EQ(MobileAb::GetRemoteAbValue("k", 4), 4);
    EXPECT_EQ(MobileAb::GetAbFloatValue("k", 2.5f), 2.5f);
    EXPECT_EQ(MobileAb::GetAbStringValue("k", "d"), "d");
    EXPECT_TRUE(MobileAb::GetAbBooleanValue("k"));
    EXPECT_TRUE(MobileAb::HadInitNtpTime());
    // 2021-01-01 00:00:00 UTC in ticks since 0001-01-01.
    MobileApp::EmptyAppBase::SetClock([] { return int64_t{637450560000000000}; });
    EXPECT_EQ(MobileAb::GetCurrentNtpTime(), 1609459200000);
}

// The empty host, the facade over it and the action table, without a JVM.

#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "bridge/EmptyAppBase.h"
#include "bridge/JavaHost.h"
#include "bridge/MobileBase.h"
#include "bridge/MobileConst.h"
#include "bridge/MobileDefault.h"
#include "platform/core/Errors.h"
#include "platform/engine/Engine.h"
#include "support/LogCapture.h"

using namespace manna;
using namespace MobileApp;

namespace MobileApp {
class MobileConstTestAccess {
public:
    static std::optional<std::string> Read(int32_t key) {
        return MobileConst::GetTestStringValue(key);
    }
    static std::string XOR(const std::vector<uint8_t>& b) { return MobileConst::XOR(b); }
};
}  // namespace MobileApp

namespace {

class EmptyHost : public ::testing::Test {
protected:
    engine::Engine engine_;
    manna::testing::LogCapture logged{engine_.log()};
};

std::vector<std::string> Keys(const std::vector<AppOnConfiguration>& events) {
    std::vector<std::string> keys;
    for (const auto& e : events)
        keys.push_back(e.Key() + "/" + std::to_string(e.IntValue()));
    return keys;
}

}  // namespace

namespace {
std::vector<std::string> hooksRun;
void FirstHook() {
    hooksRun.push_back(MobileBase::AppBase() ? "first, with a bridge" : "first, before the bridge");
}
void SecondHook() {
    hooksRun.push_back("second");
}
void ThirdHook() {
    hooksRun.push_back("third");
}
}  // namespace

// The parts above the bridge set themselves up through these hooks: by
// order, then as added, each once, and only once the bridge is chosen.
TEST_F(EmptyHost, InitRunsTheInitHooksInOrderOnceTheBridgeIsChosen) {
    EXPECT_TRUE(MobileBase::AddInitHook(20, &SecondHook));
    MobileBase::AddInitHook(10, &FirstHook);
    MobileBase::AddInitHook(20, &ThirdHook);
    MobileBase::AddInitHook(10, &FirstHook);
    EXPECT_TRUE(hooksRun.empty());
    MobileBase::Init(true);
    EXPECT_EQ(hooksRun, (std::vector<std::string>{"first, with a bridge", "second", "third"}));
}

// Init with the empty host must log exactly its one warning, and make the
// dispatcher so host events have somewhere to go.
TEST_F(EmptyHost, InitLogsTheVersionWarning) {
    MobileBase::Init(true);
    const auto lines = logged.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].type, engine::LogType::Warning);
    EXPECT_EQ(lines[0].text, "EmptyAppBase--Version:SDK_18.4.2");
    EXPECT_NE(dynamic_cast<EmptyAppBase*>(MobileBase::AppBase()), nullptr);
    EXPECT_NE(engine_.Find("Loom"), nullptr);
}

// Using the facade before Init is a caller error and must say so, not crash.
TEST_F(EmptyHost, OperationsBeforeInitFailClearly) {
    EXPECT_THROW(MobileBase::GetLanguageCode(), core::InvalidOperationError);
    EXPECT_THROW(MobileBase::AddAction([](const AppOnConfiguration&) {}),
                 core::InvalidOperationError);
}

// The empty host's fixed answers, through the named operations.
TEST_F(EmptyHost, AnswersItsTable) {
    MobileBase::Init(true);
    EXPECT_EQ(MobileBase::GetLanguageCode(), "en");
    EXPECT_EQ(MobileBase::GetCountryCode(), "US");
    EXPECT_EQ(MobileBase::GetServerCountryCode(), "US");
    EXPECT_EQ(MobileBase::GetAppName(), EmptyAppBase::kAppName);
    EXPECT_EQ(MobileBase::GetNotchHeight(), 120);
    EXPECT_EQ(MobileBase::GetVersionCode(), -1);
    EXPECT_FLOAT_EQ(MobileBase::GetScreenScaleRate(), -1.0f);
    EXPECT_TRUE(MobileBase::IsNetworkOk());
    EXPECT_FALSE(MobileBase::IsUpdateUser());
    EXPECT_FALSE(MobileBase::IsSpecUser());
    EXPECT_EQ(MobileBase::GetIfa(), "");
    EXPECT_TRUE(MobileBase::GetObject(MobileConst::GetAppName(), 0, "").IsNull());
    EXPECT_DOUBLE_EQ(MobileBase::GetDouble(MobileConst::GetTotalLtv(), 0, ""), -1.0);
    EXPECT_EQ(MobileBase::GetLong(MobileConst::GetInstalledDays(), 0, ""), -1);
    for (const auto& key :
         {MobileConst::IsADCacheExisted(), MobileConst::IsADCacheExistedForFrequently(),
          MobileConst::IsServerTimestampUpdated(), MobileConst::IsRemoteConfigBoolValue()})
        EXPECT_TRUE(MobileBase::Is(key, 0, "")) << key;
    // Keys compare exactly: another letter case is an unknown key.
    EXPECT_FALSE(MobileBase::Is("isnetworkavailable", 0, ""));
    EXPECT_EQ(MobileBase::GetString("getlanguagecode", 0, ""), "");
    EXPECT_FALSE(MobileBase::Is(std::nullopt, 0, ""));
}

// The privacy and terms pages open the empty address; every page answers true.
TEST_F(EmptyHost, PagesOpenTheEmptyAddress) {
    MobileBase::Init(true);
    EXPECT_TRUE(MobileBase::OpenPrivacyPage("https://example.org"));
    MobileBase::OpenTermsServicePage("https://example.org");
    EXPECT_TRUE(MobileBase::OpenAppWithPackage("x"));
    EXPECT_EQ(engine_.openedUrls(), (std::vector<std::string>{"", ""}));
}

// The server time must be the UTC clock in whole milliseconds since 1970.
TEST_F(EmptyHost, ServerTimestampFromTheUtcClock) {
    MobileBase::Init(true);
    EmptyAppBase::SetClock(
        [] { return int64_t{637450560000000000} + 9999; });  // 2021-01-01 + 0.9999 ms
    EXPECT_EQ(MobileBase::GetLong(MobileConst::GetServerTimestamp(), 0, ""), 1609459200000);
    EmptyAppBase::SetClock(nullptr);
    EXPECT_GT(MobileBase::GetLong(MobileConst::GetServerTimestamp(), 0, ""), 1609459200000);
}

// Load2ShowAD must give each listener, in registration order, displayed,
// rewarded and closed with the caller's position, before returning; CallShowAD
// shows likewise (rewarded only for position 1) and answers true.
TEST_F(EmptyHost, SimulatedAdEventsAreSynchronous) {
    MobileBase::Init(true);
    std::vector<AppOnConfiguration> a, b;
    MobileBase::AddAction([&](const AppOnConfiguration& c) { a.push_back(c); });
    MobileBase::AddAction([&](const AppOnConfiguration& c) {
        EXPECT_TRUE(!a.empty() && a.back().Key() == "ADClosed")
            << "A must have had all its events first";
        b.push_back(c);
    });
    MobileBase::Do(MobileConst::Load2ShowAD(), 1, false, "");
    const std::vector<std::string> rewarded = {"ADDisplayed/1", "ADRewarded/1", "ADClosed/1"};
    EXPECT_EQ(Keys(a), rewarded);
    EXPECT_EQ(Keys(b), rewarded);
    EXPECT_EQ(a[0].StringValue(), "");

    a.clear(), b.clear();
    EXPECT_TRUE(MobileBase::Is(MobileConst::CallShowAD(), 2, "{}"));
    EXPECT_EQ(Keys(a), (std::vector<std::string>{"ADDisplayed/2", "ADClosed/2"}));
    a.clear(), b.clear();
    EXPECT_TRUE(MobileBase::Is(MobileConst::CallShowAD(), 1, "{}"));
    EXPECT_EQ(Keys(b), rewarded);
    a.clear();
    MobileBase::Do(MobileConst::LoadAD(), 1, false, "");
    EXPECT_TRUE(a.empty());
}

// A listener's failure during a simulated event reaches the caller.
TEST_F(EmptyHost, ListenerFailurePropagates) {
    MobileBase::Init(true);
    MobileBase::AddAction([](const AppOnConfiguration&) { throw std::runtime_error("listener"); });
    EXPECT_THROW(MobileBase::Do(MobileConst::Load2ShowAD(), 1, false, ""), std::runtime_error);
}

// The table: 91 blocks of 6 to 29 bytes, identifiers distinct even ignoring
// case, each read a fresh decode, scrambling a decoded block gives it back.
TEST(MobileConstTable, BlocksDecodeToDistinctIdentifiers) {
    const auto& data = MobileConst::Data();
    ASSERT_EQ(data.size(), 91u);
    std::set<std::string> lower;
    for (const auto& [key, block] : data) {
        EXPECT_GE(block.size(), 6u) << key;
        EXPECT_LE(block.size(), 29u) << key;
        const std::string id = MobileConstTestAccess::Read(key).value();
        EXPECT_EQ(id.size(), block.size());
        std::string l = id;
        for (char& c : l)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (key != 27 && key != 28) {
            EXPECT_TRUE(lower.insert(l).second) << id;
        }
        const std::string again =
            MobileConstTestAccess::XOR(std::vector<uint8_t>(id.begin(), id.end()));
        EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.end()), block) << key;
    }
    EXPECT_EQ(MobileConstTestAccess::Read(0), std::nullopt);
    EXPECT_EQ(MobileConstTestAccess::Read(92), std::nullopt);
    // Each read decodes into a string of its own (by value, never a reference
    // into a cache), and every read decodes the same identifier.
    static_assert(std::is_same_v<decltype(MobileConst::CallShowAD()), std::string>);
    EXPECT_EQ(MobileConst::CallShowAD(), MobileConst::CallShowAD());
    EXPECT_EQ(MobileConst::CallShowAD(), "CallShowAD");
    EXPECT_EQ(DefaultNamespace::MobileDefault::DefaultINT, -1);
    EXPECT_EQ(DefaultNamespace::MobileDefault::DefaultString, "");
}

// Classifying a host event against the scrambled blocks must agree with the
// decoded identifiers exactly, ignoring ASCII case only: every character
// counts (a slip in the key's rotation shows past the third), and a prefix,
// a longer text or a non-ASCII byte is no match.
TEST(MobileConstTable, EventsMatchTheirIdentifiersIgnoringCase) {
    using Event = MobileConst::Event;
    const std::pair<Event, std::string> events[] = {
        {Event::RemoteConfigSuc, MobileConst::RemoteConfigSuc()},
        {Event::ServerTimestampUpdateSuc, MobileConst::ServerTimestampUpdateSuc()},
        {Event::ADLoaded, MobileConst::ADLoaded()},
        {Event::ADDisplayed, MobileConst::ADDisplayed()},
        {Event::ADDisplayFail, MobileConst::ADDisplayFail()},
        {Event::ADClicked, MobileConst::ADClicked()},
        {Event::ADClosed, MobileConst::ADClosed()},
        {Event::ADRewarded, MobileConst::ADRewarded()},
    };
    for (const auto& [event, id] : events) {
        std::string upper = id, lower = id;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(MobileConst::IsEvent(event, id)) << id;
        EXPECT_TRUE(MobileConst::IsEvent(event, upper)) << id;
        EXPECT_TRUE(MobileConst::IsEvent(event, lower)) << id;
        for (size_t i = 0; i < id.size(); ++i) {
            std::string changed = id;
            changed[i] = static_cast<char>(changed[i] ^ 0x01);
            EXPECT_FALSE(MobileConst::IsEvent(event, changed)) << changed;
            changed[i] = '\xC3';
            EXPECT_FALSE(MobileConst::IsEvent(event, changed)) << id << " at " << i;
        }
        EXPECT_FALSE(MobileConst::IsEvent(event, id.substr(0, id.size() - 1))) << id;
        EXPECT_FALSE(MobileConst::IsEvent(event, id + "s")) << id;
        EXPECT_FALSE(MobileConst::IsEvent(event, "")) << id;
        for (const auto& [other, otherId] : events)
            EXPECT_EQ(MobileConst::IsEvent(event, otherId), other == event) << id << otherId;
    }
}

// The host section of the settings: the kind is checked, and the class path
// falls back to the jar of this build.
TEST(JavaHostSettings, KindAndDefaults) {
    auto settings = framework::Settings::Parse(
        R"({"host": {"kind": "java", "remoteConfigFile": "rc.json", "jvmOptions": ["-Xmx64m"]}})",
        "/tmp/manna/settings.json");
    EXPECT_TRUE(JavaHost::IsWanted(settings));
    const auto options = JavaHost::FromSettings(settings);
    EXPECT_EQ(options.classPath, JavaHost::DefaultClassPath());
    EXPECT_NE(options.classPath.find("manna-host.jar"), std::string::npos);
    EXPECT_EQ(options.playerClass, "manna.host.Player");
    EXPECT_EQ(options.remoteConfigFile, "/tmp/manna/rc.json");
    EXPECT_EQ(options.jvmOptions, std::vector<std::string>{"-Xmx64m"});
    EXPECT_FALSE(JavaHost::IsWanted(framework::Settings::Parse("{}", "s.json")));
    try {
        JavaHost::IsWanted(framework::Settings::Parse(R"({"host": {"kind": "jvm"}})", "s.json"));
        FAIL() << "no error";
    } catch (const framework::SettingsError& e) {
        EXPECT_STREQ(e.what(),
                     "Settings 's.json': key 'host.kind' must be java or empty, found 'jvm'");
    }
}

// Asking for the Android bridge where no JVM runs must fail clearly and
// leave no bridge behind.
TEST_F(EmptyHost, AndroidBridgeWithoutJvmFails) {
    try {
        MobileBase::Init(false);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No Java VM is running");
    }
    EXPECT_EQ(MobileBase::AppBase(), nullptr);
}

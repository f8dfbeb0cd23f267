#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ads/BannerAd.h"
#include "ads/InterstitialAd.h"
#include "ads/MobileAd.h"
#include "ads/RewardedAd.h"
#include "analytics/ReferenceHost.h"
#include "bridge/MobileBase.h"
#include "bridge/MobileConst.h"
#include "support/LogCapture.h"

using MobileApp::AdType;
using MobileApp::BannerAd;
using MobileApp::InterstitialAd;
using MobileApp::MobileAd;
using MobileApp::MobileConst;
using MobileApp::RewardedAd;
using MobileApp::Analytics::StringMap;
using nlohmann::json;

namespace {

// What the caller of a unit saw, in order.
struct Trace {
    std::vector<std::string> events;
    std::function<void()> Note(const std::string& what) {
        return [this, what] { events.push_back(what); };
    }
    void Watch(MobileApp::AdBase& unit) {
        unit.AddOnAdDisplayed(MobileApp::AdBase::DisplayedHandler(
            [this](const std::string&) { events.push_back("displayed"); }));
    }
};

using Events = std::vector<std::string>;

// ---------------------------------------------------------------- empty host

class AdsOnEmptyHost : public ::testing::Test {
protected:
    manna::engine::Engine engine;
    void SetUp() override { MobileApp::MobileBase::Init(true); }
};

// The empty host answers load-and-show with displayed, rewarded, closed at
// once: the unit must turn them into displayed, reward, close and disarm.
TEST_F(AdsOnEmptyHost, RewardedLoadAndShowRunsTheWholeSequence) {
    RewardedAd unit("rewarded_main");
    Trace trace;
    trace.Watch(unit);
    unit.Load2ShowRewardAd(trace.Note("reward"), trace.Note("fail"), trace.Note("close"));
    EXPECT_EQ(trace.events, (Events{"displayed", "reward", "close"}));
    EXPECT_EQ(unit.Ecpm(), 0.0) << "an empty payload is an eCPM of 0";
    EXPECT_FALSE(unit.CanInvoke());
}

// An interstitial's load-and-show keeps both callbacks; the close calls the
// close callback only, and clears the failure callback with it.
TEST_F(AdsOnEmptyHost, InterstitialLoadAndShowCallsCloseOnly) {
    InterstitialAd unit("interstitial_main");
    Trace trace;
    trace.Watch(unit);
    unit.Load2ShowAd(trace.Note("close"), trace.Note("fail"));
    EXPECT_EQ(trace.events, (Events{"displayed", "close"}));
    EXPECT_FALSE(unit.CanInvoke());
}

// A completion callback may destroy its own unit; the unit must stop
// touching itself, and the broadcast must skip a unit destroyed under way.
TEST_F(AdsOnEmptyHost, CallbackThatDestroysItsUnitIsSafe) {
    auto unit = std::make_unique<RewardedAd>("r");
    auto other = std::make_unique<RewardedAd>("r2");
    bool closed = false;
    unit->Load2ShowRewardAd([&] { other.reset(); }, nullptr,
                            [&] {
                                closed = true;
                                unit.reset();
                            });
    EXPECT_TRUE(closed);
    EXPECT_EQ(unit, nullptr);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(MobileAd::OnAdAction().Count(), 0u);
}

// A disposed unit hears nothing more; a live one keeps hearing its position.
TEST_F(AdsOnEmptyHost, DisposedUnitHearsNothing) {
    RewardedAd unit("r");
    unit.Dispose();
    int rewards = 0;
    unit.Load2ShowRewardAd([&] { ++rewards; }, nullptr, nullptr);
    EXPECT_EQ(rewards, 0);
}

// ---------------------------------------------------------- reference host

// The reference host with its ad simulation. With a short event delay the
// host reports its own ad events (and its start-up callbacks) within
// milliseconds; with a long one its shows never report during a test, so the
// test drives every ad callback by hand.
template <int EventDelayMs>
class HostFixture : public ::testing::Test {
protected:
    static manna::testing::ReferenceHostOptions Options() {
        manna::testing::ReferenceHostOptions options;
        options.eventDelayMs = EventDelayMs;
        return options;
    }
    manna::testing::ReferenceHost host{Options()};
    manna::testing::LogCapture logged;

    void SetUp() override {
        logged.Attach(host.engine().log());
        if (EventDelayMs < 1000) {
            ASSERT_TRUE(host.WaitForStartupEvents());
        }
        host.Clear();
    }
    // The keys of the requests the host received, in order.
    std::vector<std::string> RequestKeys() {
        std::vector<std::string> keys;
        for (const auto& call : host.Calls())
            keys.push_back(call.value("key", ""));
        return keys;
    }
};
using AdsOnHost = HostFixture<1>;
using AdsByHand = HostFixture<60000>;

// The host's own threads report displayed, rewarded, closed: the unit calls
// the displayed handlers, the reward (with the payload's eCPM) and the close,
// and the request carried the unit's ad event.
TEST_F(AdsOnHost, RewardedSequenceFromHostThreads) {
    RewardedAd unit("rewarded_main");
    Trace trace;
    trace.Watch(unit);
    unit.Load2ShowRewardAd(trace.Note("reward"), trace.Note("fail"), trace.Note("close"),
                           StringMap{{"scene", "quiz"}});
    const auto request = host.CallsOf(MobileConst::Load2ShowAD());
    ASSERT_EQ(request.size(), 1u);
    EXPECT_EQ(request[0]["intValue"], 1);
    EXPECT_EQ(request[0]["strValue"],
              "{\n  \"ext_key1\": \"rewarded_main\",\n  \"scene\": \"quiz\"\n}");
    ASSERT_TRUE(host.RunUntil([&] { return trace.events.size() == 3; }));
    EXPECT_EQ(trace.events, (Events{"displayed", "reward", "close"}));
    EXPECT_DOUBLE_EQ(unit.Ecpm(), 0.0125);
    EXPECT_FALSE(unit.CanInvoke());
}

// A failure without a reward calls the failure callback only; the close that
// follows is dropped, and a failure after a reward calls nothing.
TEST_F(AdsByHand, FailureWithoutRewardAndAfterReward) {
    RewardedAd unit("r");
    Trace trace;
    unit.Load2ShowRewardAd(trace.Note("reward"), trace.Note("fail"), trace.Note("close"));
    host.Report(MobileConst::ADDisplayFail(), 1, "");
    host.Report(MobileConst::ADClosed(), 1, "");
    host.Drain();
    EXPECT_EQ(trace.events, (Events{"fail"}));

    trace.events.clear();
    RewardedAd second("r2");
    second.Load2ShowRewardAd(trace.Note("reward2"), trace.Note("fail2"), nullptr);
    host.Report(MobileConst::ADRewarded(), 1, R"({"ecpm": "2.5"})");
    host.Report(MobileConst::ADDisplayFail(), 1, "");
    host.Drain();
    EXPECT_EQ(trace.events, (Events{"reward2"})) << "the first unit is disarmed";
    EXPECT_DOUBLE_EQ(second.Ecpm(), 2.5) << "a string holding a number counts";
}

// A show the host refuses (nothing cached) disarms the unit and keeps no
// callbacks; a cached ad shows and completes.
TEST_F(AdsOnHost, RefusedShowKeepsNothingAndCachedShowCompletes) {
    RewardedAd unit("r");
    Trace trace;
    EXPECT_FALSE(unit.IsADCacheExisted());
    unit.ShowRewardAd(trace.Note("reward"), trace.Note("fail"), trace.Note("close"));
    EXPECT_FALSE(unit.CanInvoke());
    host.Report(MobileConst::ADRewarded(), 1, "");
    host.Drain();
    EXPECT_TRUE(trace.events.empty());

    bool loaded = false;
    MobileApp::MobileBase::AddAction([&](const MobileApp::AppOnConfiguration& c) {
        if (c.Key() == MobileConst::ADLoaded())
            loaded = true;
    });
    unit.LoadRewardAd();
    ASSERT_TRUE(host.RunUntil([&] { return loaded; }));
    EXPECT_TRUE(unit.IsADCacheExisted());
    unit.ShowRewardAd(trace.Note("reward"), trace.Note("fail"), trace.Note("close"));
    ASSERT_TRUE(host.RunUntil([&] { return trace.events.size() == 2; }));
    EXPECT_EQ(trace.events, (Events{"reward", "close"}));
}

// Two units on one position both see every callback; only the armed one acts.
TEST_F(AdsByHand, TwoUnitsOnOnePositionOnlyTheArmedOneActs) {
    RewardedAd armed("a"), idle("b");
    Trace trace;
    armed.Load2ShowRewardAd(trace.Note("a.reward"), nullptr, trace.Note("a.close"));
    idle.Load2ShowRewardAd(trace.Note("b.reward"), nullptr, trace.Note("b.close"));
    host.Report(MobileConst::ADClosed(), 1, "");  // closes both
    host.Drain();
    trace.events.clear();
    armed.Load2ShowRewardAd(trace.Note("a.reward"), nullptr, trace.Note("a.close"));
    host.Report(MobileConst::ADRewarded(), 1, "");
    host.Report(MobileConst::ADRewarded(), 2, "");  // another position: nobody
    host.Report("NotAnAdAction", 1, "");
    host.Drain();
    EXPECT_EQ(trace.events, (Events{"a.reward"}));
    EXPECT_TRUE(armed.CanInvoke());
    EXPECT_FALSE(idle.CanInvoke());
}

// A reward payload that is not a JSON object with a numeric "ecpm" ends the
// broadcast: no reward, eCPM unchanged, later units unaware, one error line,
// and the bridge's other listeners still receive the event.
TEST_F(AdsByHand, MalformedRewardPayloadEndsTheBroadcastOnly) {
    int others = 0;
    MobileApp::MobileBase::AddAction([&others](const MobileApp::AppOnConfiguration& c) {
        if (c.Key() == MobileConst::ADRewarded())
            ++others;
    });
    const char* payloads[] = {"not json", "[1]", "{}", R"({"ecpm": true})", R"({"ecpm": "abc"})"};
    for (const char* payload : payloads) {
        RewardedAd first("a"), second("b");
        Trace trace;
        first.Load2ShowRewardAd(trace.Note("a.reward"), nullptr, nullptr);
        second.Load2ShowRewardAd(trace.Note("b.reward"), nullptr, nullptr);
        others = 0;
        logged.Clear();
        host.Report(MobileConst::ADRewarded(), 1, payload);
        host.Drain();
        EXPECT_TRUE(trace.events.empty()) << payload;
        EXPECT_EQ(first.Ecpm(), 0.0) << payload;
        EXPECT_EQ(others, 1) << payload;
        ASSERT_EQ(logged.Texts(manna::engine::LogType::Error).size(), 1u) << payload;
        EXPECT_NE(
            logged.Texts(manna::engine::LogType::Error)[0].find("Failed to read reward payload"),
            std::string::npos)
            << logged.Texts(manna::engine::LogType::Error)[0];
        first.Dispose();
        second.Dispose();
    }
}

// Banner: visible requests before the first displayed callback each send a
// load-and-show (with anchor, margins and nested event); after it, only
// visibility changes are sent, and hiding a hidden banner sends nothing.
TEST_F(AdsByHand, BannerBeforeAndAfterItsFirstDisplayedCallback) {
    BannerAd banner("banner_main", false);
    banner.SetMargin(1, 2, 3, 4);
    int displayed = 0;
    banner.AddOnAdDisplayed(
        MobileApp::AdBase::DisplayedHandler([&](const std::string&) { ++displayed; }));
    banner.SetVisible(true, StringMap{{"scene", "home"}});
    banner.SetVisible(true);
    EXPECT_EQ(RequestKeys(),
              (std::vector<std::string>{MobileConst::Load2ShowAD(), MobileConst::VisibleBanner(),
                                        MobileConst::Load2ShowAD()}));
    const auto first = host.CallsOf(MobileConst::Load2ShowAD())[0];
    EXPECT_EQ(first["intValue"], 4);
    EXPECT_EQ(
        first["strValue"],
        "{\n  \"isTop\": false,\n  \"marginLeft\": 1,\n  \"marginRight\": 3,\n  \"marginTop\": 2,\n"
        "  \"marginBottom\": 4,\n  \"event\": {\n    \"ext_key1\": \"banner_main\",\n"
        "    \"scene\": \"home\"\n  }\n}");
    EXPECT_EQ(host.CallsOf(MobileConst::VisibleBanner())[0]["boolValue"], true);

    host.Report(MobileConst::ADDisplayed(), 4, "{}");
    host.Drain();
    ASSERT_EQ(displayed, 1);
    host.Clear();
    banner.SetVisible(false);
    banner.SetVisible(false);
    banner.SetVisible(true);
    const auto visibility = host.Calls();
    ASSERT_EQ(visibility.size(), 2u);
    EXPECT_EQ(visibility[0]["key"], MobileConst::VisibleBanner());
    EXPECT_EQ(visibility[0]["boolValue"], false);
    EXPECT_EQ(visibility[1]["boolValue"], true);
    EXPECT_TRUE(banner.HasVisible());
}

// Page show and page click: PreShow reports the page, the first show request
// after it reports one click before its own request, and CheckShow reports
// none.
TEST_F(AdsOnHost, PageShowAndPageClick) {
    RewardedAd rewarded("r");
    rewarded.PreShow(StringMap{{"from", "menu"}});
    rewarded.ShowRewardAd(nullptr, nullptr, nullptr);
    rewarded.ShowRewardAd(nullptr, nullptr, nullptr);
    EXPECT_EQ(RequestKeys(),
              (std::vector<std::string>{MobileConst::ADPageShow(), MobileConst::ADPageClick(),
                                        MobileConst::CallShowAD(), MobileConst::CallShowAD()}));
    EXPECT_EQ(host.CallsOf(MobileConst::ADPageShow())[0]["strValue"],
              "{\n  \"ext_key1\": \"r\",\n  \"from\": \"menu\"\n}");

    host.Clear();
    InterstitialAd interstitial("i");
    EXPECT_TRUE(interstitial.PreShow());
    EXPECT_FALSE(interstitial.CheckShow(nullptr)) << "nothing cached";
    interstitial.Load2ShowAd(nullptr, nullptr);
    EXPECT_EQ(RequestKeys(),
              (std::vector<std::string>{MobileConst::ADPageShow(), MobileConst::CallShowAD(),
                                        MobileConst::ADPageClick(), MobileConst::Load2ShowAD()}));
    for (const auto& call : host.Calls())
        EXPECT_EQ(call["intValue"], 2);
}

// A click handler added twice runs once per click; removal removes it; a
// disarmed unit ignores clicks.
TEST_F(AdsByHand, ClickHandlerAddedTwiceRunsOnce) {
    InterstitialAd unit("i");
    int clicks = 0;
    const MobileApp::AdBase::ClickHandler onClick([&] { ++clicks; });
    unit.AddOnAdClick(onClick);
    unit.AddOnAdClick(onClick);
    host.Report(MobileConst::ADClicked(), 2, "");
    host.Drain();
    EXPECT_EQ(clicks, 0) << "not armed yet";
    unit.Load2ShowAd(nullptr, nullptr);
    host.Report(MobileConst::ADClicked(), 2, "");
    host.Drain();
    EXPECT_EQ(clicks, 1);
    unit.RemoveOnAdClick(onClick);
    host.Report(MobileConst::ADClicked(), 2, "");
    host.Drain();
    EXPECT_EQ(clicks, 1);
}

// CheckShow keeps only the close callback: a failure after it calls the
// failure callback only if an earlier load-and-show left one.
TEST_F(AdsByHand, InterstitialCheckShowKeepsOnlyTheClose) {
    InterstitialAd unit("i");
    Trace trace;
    bool loaded = false;
    MobileApp::MobileBase::AddAction([&](const MobileApp::AppOnConfiguration& c) {
        if (c.Key() == MobileConst::ADLoaded() && c.IntValue() == 2)
            loaded = true;
    });
    MobileAd::LoadAd(2);
    ASSERT_TRUE(host.RunUntil([&] { return loaded; }));
    ASSERT_TRUE(unit.CheckShow(trace.Note("close")));
    host.Report(MobileConst::ADDisplayFail(), 2, "");
    ASSERT_TRUE(host.RunUntil([&] { return !unit.CanInvoke(); }));
    host.Drain();
    EXPECT_TRUE(trace.events.empty()) << "no failure callback was ever stored";
}

// Every ad key of the host, in any letter case, must reach the broadcast as
// its own kind with the position and payload unchanged; other keys must not.
TEST_F(AdsByHand, RouterMapsEachHostKeyToItsKind) {
    std::vector<std::tuple<int32_t, AdType, std::string>> routed;
    const MobileAd::AdActionEvent::Handler watch(
        [&](int32_t position, AdType type, const std::string& payload) {
            routed.emplace_back(position, type, payload);
        });
    MobileAd::OnAdAction().Add(watch);
    const std::pair<std::string, AdType> kinds[] = {
        {MobileConst::ADLoaded(), AdType::ADLoaded},
        {MobileConst::ADDisplayed(), AdType::AdDisplayed},
        {MobileConst::ADRewarded(), AdType::AdReceivedReward},
        {MobileConst::ADClosed(), AdType::ADClosed},
        {MobileConst::ADDisplayFail(), AdType::AdDisplayFailed},
        {MobileConst::ADClicked(), AdType::AdClicked},
    };
    for (const auto& [key, type] : kinds) {
        std::string mixed = key;
        for (size_t i = 0; i < mixed.size(); i += 2)
            mixed[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(mixed[i])));
        routed.clear();
        host.Report(mixed, 9, "p");
        host.Drain();
        ASSERT_EQ(routed.size(), 1u) << key;
        EXPECT_EQ(routed[0], std::make_tuple(9, type, std::string("p"))) << key;
    }
    routed.clear();
    host.Report(MobileConst::RemoteConfigSuc(), 9, "p");
    host.Drain();
    EXPECT_TRUE(routed.empty());
    MobileAd::OnAdAction().Remove(watch);
}

// The static requests carry their own identifiers and arguments.
TEST_F(AdsOnHost, StaticRequestsSendTheirArguments) {
    EXPECT_DOUBLE_EQ(MobileAd::GetCacheTopEcpm(MobileApp::TopEcpmType::Interstitial), -1.0);
    MobileAd::UpdateNativeXyWh(5, R"({"x":1})");
    MobileAd::CloseAd(5, std::nullopt);
    MobileAd::SetBannerVisible(4, true);
    const auto calls = host.Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0]["key"], MobileConst::GetCacheTopEcpm());
    EXPECT_EQ(calls[0]["strValue"], "interstitial");
    EXPECT_EQ(calls[1]["key"], MobileConst::AdjustNativeADLocation());
    EXPECT_EQ(calls[1]["strValue"], R"({"x":1})");
    EXPECT_EQ(calls[1]["intValue"], 5);
    EXPECT_EQ(calls[2]["key"], MobileConst::DestroyAD());
    EXPECT_TRUE(calls[2]["strValue"].is_null());
    EXPECT_EQ(calls[3]["key"], MobileConst::VisibleBanner());
    EXPECT_EQ(calls[3]["boolValue"], true);

    host.Clear();
    using MobileApp::TopEcpmType;
    for (auto type :
         {TopEcpmType::Reward, TopEcpmType::Splash, TopEcpmType::Banner, TopEcpmType::Native})
        MobileAd::GetCacheTopEcpm(type);
    std::vector<std::string> names;
    for (const auto& call : host.Calls())
        names.push_back(call.value("strValue", ""));
    EXPECT_EQ(names, (std::vector<std::string>{"reward", "splash", "banner", "native"}));
}

}  // namespace

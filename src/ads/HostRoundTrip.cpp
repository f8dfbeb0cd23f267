/*
 * Drives one demonstration pass over the ad and analytics facade. RunHostRoundTrip does the
 * synchronous part once: facade set-up, events, first readings, listeners and the ad request. The
 * rest happens in lambdas that host callbacks trigger later; they log and, for the ad's failure or
 * close, set the finished flag. Both parts share the RoundTrip object behind State(), which also
 * owns the ad unit.
 */
#include "ads/HostRoundTrip.h"

#include <exception>
#include <memory>

#include <nlohmann/json.hpp>

#include "ads/RewardedAd.h"
#include "analytics/MobileAb.h"
#include "analytics/MobileAnalytics.h"
#include "bridge/JavaHost.h"
#include "bridge/MobileBase.h"
#include "platform/framework/Log.h"
#include "platform/framework/Settings.h"

namespace MobileApp::Demo {

namespace {

using manna::framework::Log;

struct RoundTrip {
    bool started = false;
    bool finished = false;
    std::unique_ptr<RewardedAd> rewarded;
};

RoundTrip& State() {
    // Never destroyed: the unit must not go away while the process exits.
    static auto* state = new RoundTrip();
    return *state;
}

// The reference host when the settings ask for it and it can be started;
// the empty host otherwise.
void InitFacade() {
    if (MobileBase::AppBase())
        return;  // the game logic initialised it already
    const auto& settings = manna::framework::Settings::Current();
    if (JavaHost::IsWanted(settings)) {
        // A host that is already running is used as it is. An exception from Start or Init(false)
        // is logged, and control then falls through to Init(true) below.
        try {
            if (!JavaHost::IsRunning())
                JavaHost::Start(JavaHost::FromSettings(settings));
            MobileBase::Init(false);
            Log::Info("[HostRoundTrip] Using the reference host");
            return;
        } catch (const std::exception& e) {
            Log::Error(
                "[HostRoundTrip] Failed to start the reference host: {}; using the empty host",
                e.what());
        }
    }
    MobileBase::Init(true);
}

void CommitEvents() {
    // The missing second value adds no member, so this event carries its name, the value "1" and
    // the mode "daily".
    Analytics::MobileAnalytics::Track512Commit("game_start", "1", std::nullopt,
                                               Analytics::StringMap{{"mode", "daily"}});
    Analytics::MobileAnalytics::Track219Commit("session_start", "1");
    Analytics::MobileAnalytics::TrackFirebaseEvent("app_open",
                                                   nlohmann::ordered_json{{"source", "desktop"}});
    Log::Info("[HostRoundTrip] Committed 3 analytics events");
}

void LogRemoteValues(const char* when) {
    // Example: when the host answers -1 for daily_goal the line shows the default 3, and an answer
    // of 5 shows 5.
    Log::Info("[HostRoundTrip] Remote values {}: daily_goal={} coin_rate={} welcome_text='{}'",
              when, MobileAb::GetAbIntValue("daily_goal", 3),
              MobileAb::GetAbFloatValue("coin_rate", 1.0f),
              MobileAb::GetAbStringValue("welcome_text", "Welcome").value_or(""));
}

void LogServerTime(const char* when) {
    Log::Info("[HostRoundTrip] Server time {}: synchronised={} now={} ms", when,
              MobileAb::HadInitNtpTime() ? "True" : "False", MobileAb::GetCurrentNtpTime());
}

void ShowRewardedAd() {
    auto& state = State();
    // The unit must outlive this function because the reward lambda keeps its raw pointer. State()
    // owns it, and the started flag keeps a second run from replacing it.
    state.rewarded = std::make_unique<RewardedAd>("rewarded_demo");
    auto* unit = state.rewarded.get();
    unit->AddOnAdDisplayed(AdBase::DisplayedHandler([](const std::string& payload) {
        Log::Info("[HostRoundTrip] Ad displayed: {}", payload);
    }));
    unit->Load2ShowRewardAd(
        [unit] { Log::Info("[HostRoundTrip] Reward received (ecpm {})", unit->Ecpm()); },
        [] {
            Log::Warning("[HostRoundTrip] Rewarded ad failed to show");
            State().finished = true;
        },
        [] {
            Log::Info("[HostRoundTrip] Rewarded ad closed");
            State().finished = true;
        },
        Analytics::StringMap{{"scene", "demo"}});
    Log::Info("[HostRoundTrip] Asked the host to load and show a rewarded ad");
}

}  // namespace

void RunHostRoundTrip() {
    auto& state = State();
    if (state.started)
        return;
    // Set before the steps below, so a call made from inside one of them returns at once.
    state.started = true;
    // Must come first: the events, readings and ad request below go through MobileBase.
    InitFacade();
    CommitEvents();
    LogRemoteValues("at start");
    LogServerTime("at start");
    MobileAb::AddAbListener(MobileAb::Listener([] { LogRemoteValues("after the remote fetch"); }));
    MobileAb::AddNtpListener(MobileAb::Listener([] { LogServerTime("after the update"); }));
    ShowRewardedAd();
}

bool RoundTripStarted() {
    return State().started;
}

bool RoundTripFinished() {
    return State().finished;
}

}  // namespace MobileApp::Demo

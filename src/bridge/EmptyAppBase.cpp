/*
 * Answers bridge calls by comparing the action identifier with the MobileConst names and returning
 * constants. RegisterAction fills _onActions, and the two ad requests, ExecuteRequest and
 * EvaluateCondition, replay an ad's course to one listener after another, so the first has seen
 * the close before the second sees the display. The clock is a single slot shared by all
 * instances, and RetrieveLong derives the server timestamp from it.
 */
#include "bridge/EmptyAppBase.h"

#include <chrono>

#include "bridge/MobileConst.h"
#include "bridge/MobileDefault.h"
#include "platform/engine/Engine.h"

namespace MobileApp {

using DefaultNamespace::MobileDefault;

namespace {

// Ticks from 0001-01-01 to 1970-01-01: 719162 days of 864000000000 ticks.
constexpr int64_t kUnixEpochTicks = 621355968000000000;
constexpr int32_t kRewardedPosition = 1;

// A function-local static is built on first use, so SetClock works even during static
// initialisation. An empty function means the system clock.
EmptyAppBase::TicksClock& ClockSlot() {
    static EmptyAppBase::TicksClock clock;
    return clock;
}

// A null key matches no identifier, not even an empty one.
bool Is(const OptString& key, const std::string& id) {
    return key && *key == id;
}

}  // namespace

void EmptyAppBase::SetClock(TicksClock clock) {
    ClockSlot() = std::move(clock);
}

int64_t EmptyAppBase::UtcTicks() {
    if (ClockSlot())
        return ClockSlot()();
    using namespace std::chrono;
    const auto sinceEpoch = system_clock::now().time_since_epoch();
    // Rescales the clock's own period to 100 ns units, then shifts the origin: one second after
    // 1970 began gives 10000000 plus the offset.
    return duration_cast<duration<int64_t, std::ratio<1, 10'000'000>>>(sinceEpoch).count() +
           kUnixEpochTicks;
}

void EmptyAppBase::HandleEvent(const OptString&, int32_t, const OptString&) {}

// Unlike EvaluateCondition, this request rewards at every position. Other keys do nothing.
void EmptyAppBase::ExecuteRequest(const OptString& key, int32_t intValue, bool, const OptString&) {
    if (!Is(key, MobileConst::Load2ShowAD()))
        return;
    // Over a copy: a listener may register another one while this runs.
    const auto listeners = _onActions;
    for (const auto& listener : listeners) {
        listener(AppOnConfiguration(MobileConst::ADDisplayed(), intValue, ""));
        listener(AppOnConfiguration(MobileConst::ADRewarded(), intValue, ""));
        listener(AppOnConfiguration(MobileConst::ADClosed(), intValue, ""));
    }
}

bool EmptyAppBase::EvaluateCondition(const OptString& key, int32_t intValue, const OptString&) {
    if (Is(key, MobileConst::CallShowAD())) {
        // Copied for the same reason as in ExecuteRequest: growing the vector during the loop
        // would invalidate its iterators.
        const auto listeners = _onActions;
        for (const auto& listener : listeners) {
            listener(AppOnConfiguration(MobileConst::ADDisplayed(), intValue, ""));
            // Position 1 yields displayed, rewarded, closed; position 2 yields displayed, closed.
            if (intValue == kRewardedPosition)
                listener(AppOnConfiguration(MobileConst::ADRewarded(), intValue, ""));
            listener(AppOnConfiguration(MobileConst::ADClosed(), intValue, ""));
        }
        return true;
    }
    // These queries answer true; any other key, null included, answers false.
    return Is(key, MobileConst::IsADCacheExisted()) ||
           Is(key, MobileConst::IsADCacheExistedForFrequently()) ||
           Is(key, MobileConst::IsNetworkAvailable()) ||
           Is(key, MobileConst::IsServerTimestampUpdated()) ||
           Is(key, MobileConst::IsRemoteConfigBoolValue());
}

bool EmptyAppBase::NavigateTo(const OptString& key, const OptString&, int32_t) {
    if (Is(key, MobileConst::OpenPrivacyPage()) || Is(key, MobileConst::OpenTermsServicePage())) {
        // With no current engine the page request is skipped. The answer is true either way, as it
        // is for unknown keys.
        if (auto* engine = manna::engine::Engine::Current())
            engine->OpenURL("");
    }
    return true;
}

void EmptyAppBase::SetProperty(const OptString&, int32_t, bool, const OptString&, const std::any&) {
}

int32_t EmptyAppBase::RetrieveIntValue(const OptString& key, int32_t, const OptString&) {
    return Is(key, MobileConst::GetNorchHeightPx()) ? 120 : MobileDefault::DefaultINT;
}

OptString EmptyAppBase::RetrieveString(const OptString& key, int32_t, const OptString&) {
    if (Is(key, MobileConst::GetLanguageCode()))
        return "en";
    if (Is(key, MobileConst::GetCountryCode()) || Is(key, MobileConst::GetServerCountryCode()))
        return "US";
    if (Is(key, MobileConst::GetAppName()))
        return kAppName;
    return MobileDefault::DefaultString;
}

int64_t EmptyAppBase::RetrieveLong(const OptString& key, int32_t, const OptString&) {
    if (Is(key, MobileConst::GetServerTimestamp()))
        return (UtcTicks() - kUnixEpochTicks) / 10000;
    return MobileDefault::DefaultLong;
}

float EmptyAppBase::RetrieveFloat(const OptString&, int32_t, const OptString&) {
    return MobileDefault::DefaultFloat;
}

double EmptyAppBase::RetrieveDouble(const OptString&, int32_t, const OptString&) {
    return MobileDefault::DefaultDouble;
}

HostObject EmptyAppBase::RetrieveObject(const OptString&, int32_t, const OptString&) {
    return {};
}

// A listener added while a simulated ad is running misses that ad, since the loops walk copies
// taken beforehand.
void EmptyAppBase::RegisterAction(ConfigurationListener listener) {
    _onActions.push_back(std::move(listener));
}

}  // namespace MobileApp

#include "ads/MobileAd.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "bridge/AppOnConfiguration.h"
#include "bridge/MobileBase.h"
#include "bridge/MobileConst.h"
#include "platform/core/Errors.h"

namespace MobileApp {

namespace {

// In the order the router tries them. A host may report an identifier in
// another letter case.
std::optional<AdType> Classify(const std::string& key) {
    using Event = MobileConst::Event;
    static constexpr std::pair<Event, AdType> kinds[] = {
        {Event::ADLoaded, AdType::ADLoaded},
        {Event::ADDisplayed, AdType::AdDisplayed},
        {Event::ADDisplayFail, AdType::AdDisplayFailed},
        {Event::ADClicked, AdType::AdClicked},
        {Event::ADClosed, AdType::ADClosed},
        {Event::ADRewarded, AdType::AdReceivedReward},
    };
    for (const auto& [identifier, type] : kinds)
        if (MobileConst::IsEvent(identifier, key))
            return type;
    return std::nullopt;
}

std::string LowerCase(std::string text) {
    // std::tolower is undefined for negative values other than EOF, so a char with the high bit
    // set has to pass through unsigned char first.
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

MobileAd::AdActionEvent& MobileAd::OnAdAction() {
    // Never destroyed: units that outlive static destruction still unsubscribe.
    static auto* event = new AdActionEvent();
    return *event;
}

namespace {
// After the A/B tests' hook, as the bridge ran them before it had hooks.
[[maybe_unused]] const bool kInitHookAdded = MobileBase::AddInitHook(20, &MobileAd::Init);
}  // namespace

void MobileAd::Init() {
    MobileBase::AddAction(&MobileAd::OnAction);
}

void MobileAd::OnAction(const AppOnConfiguration& configuration) {
    const auto type = Classify(configuration.Key());
    if (!type)
        return;
    auto& event = OnAdAction();
    // With no unit subscribed the callback is dropped, not queued, so a unit created later does
    // not hear of it.
    if (!event.Empty())
        event.Broadcast(configuration.IntValue(), *type, configuration.StringValue());
}

// Serialises the event and leaves the caller's pointer null. ToStringAndRelease only empties the
// record, so the reset here destroys it instead of returning it to the MobileAnalytics pool.
std::string MobileAd::EventText(AdEvent& adEvent) {
    // Arguments are evaluated before the facade call, so a null event throws here and its request
    // does not reach the host.
    if (!adEvent)
        throw manna::core::ArgumentNullError("adEvent");
    auto text = adEvent->ToStringAndRelease();
    adEvent.reset();
    return text;
}

void MobileAd::LoadAd(int32_t position) {
    MobileBase::Do(MobileConst::LoadAD(), position, false, std::string());
}

void MobileAd::LoadRewardAd(int32_t position) {
    LoadAd(position);
}

void MobileAd::Load2ShowAd(int32_t position, const std::optional<std::string>& json) {
    // Forwards the JSON as given, nullopt included, while the AdEvent overload throws on a null
    // record.
    MobileBase::Do(MobileConst::Load2ShowAD(), position, false, json);
}

void MobileAd::Load2ShowAd(int32_t position, AdEvent adEvent) {
    MobileBase::Do(MobileConst::Load2ShowAD(), position, false, EventText(adEvent));
}

bool MobileAd::ShowAd(int32_t position, AdEvent adEvent) {
    return MobileBase::Is(MobileConst::CallShowAD(), position, EventText(adEvent));
}

bool MobileAd::ShowRewardAd(int32_t position, AdEvent adEvent) {
    // Rewarded ads use the same host action as other formats; the position alone tells them apart.
    return ShowAd(position, std::move(adEvent));
}

void MobileAd::SetBannerVisible(int32_t position, bool isVisible) {
    // Of the Do calls in this class, this is the one whose flag varies; the others pass false.
    MobileBase::Do(MobileConst::VisibleBanner(), position, isVisible, std::string());
}

void MobileAd::UpdateNativeXyWh(int32_t position, const std::optional<std::string>& stringJson) {
    MobileBase::Do(MobileConst::AdjustNativeADLocation(), position, false, stringJson);
}

void MobileAd::CloseAd(int32_t position, const std::optional<std::string>& stringJson) {
    MobileBase::Do(MobileConst::DestroyAD(), position, false, stringJson);
}

bool MobileAd::IsADCacheExisted(int32_t position) {
    return MobileBase::Is(MobileConst::IsADCacheExisted(), position, std::string());
}

bool MobileAd::IsADCacheExistedForFrequently(int32_t position) {
    return MobileBase::Is(MobileConst::IsADCacheExistedForFrequently(), position, std::string());
}

void MobileAd::AdPageShow(int32_t position, AdEvent adEvent) {
    MobileBase::Do(MobileConst::ADPageShow(), position, false, EventText(adEvent));
}

void MobileAd::AdPageClick(int32_t position, AdEvent adEvent) {
    MobileBase::Do(MobileConst::ADPageClick(), position, false, EventText(adEvent));
}

int32_t MobileAd::GetNativeLayoutID() {
    return MobileBase::GetInt(MobileConst::GetNativeLayoutID(), 0, std::string());
}

double MobileAd::GetTotalLtv() {
    return MobileBase::GetDouble(MobileConst::GetTotalLtv(), 0, std::string());
}

double MobileAd::GetCacheTopEcpm(TopEcpmType type) {
    return MobileBase::GetDouble(MobileConst::GetCacheTopEcpm(), 0, LowerCase(ToString(type)));
}

void MobileAd::IOS_SetAudioAction(std::function<void()> audioPause,
                                  std::function<void()> audioResume) {}

}  // namespace MobileApp

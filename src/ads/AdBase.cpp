/*
 * Routes host ad callbacks to the unit they belong to and reads the reward payloads they carry.
 * The constructor subscribes a handler to MobileAd's broadcast; each call passes through OnBack,
 * which filters by position id and armed state before calling a virtual hook. The default hooks
 * for shown and clicked forward to the handler lists. Handlers and hooks may destroy the unit, so
 * code that touches members afterwards first checks a weak token.
 */
#include "ads/AdBase.h"

#include <fmt/format.h>
#include <charconv>

#include <nlohmann/json.hpp>

#include "ads/MobileAd.h"
#include "platform/core/Errors.h"
#include "platform/core/JsonDepth.h"

namespace MobileApp {

namespace {

// It never returns, which lets the callers use the checked value straight after the test.
[[noreturn]] void BadPayload(const std::string& payload, const std::string& why) {
    throw manna::core::ArgumentError(
        fmt::format("Failed to read reward payload '{}': {}", payload, why));
}

// For " 1.5\n" first is 1 and the last kept index is 3, so the length is 3; text of blanks alone
// gives an empty view.
std::string_view Trim(std::string_view text) {
    const auto* spaces = " \t\r\n";
    const auto first = text.find_first_not_of(spaces);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

}  // namespace

double ReadRewardEcpm(const std::string& payload) {
    if (payload.empty())
        return 0;
    // Nesting depth is checked before parsing, so text nested too deeply is refused before a tree
    // is built from it.
    if (auto deep = manna::core::CheckJsonDepth(payload))
        BadPayload(payload, *deep);
    const auto json = nlohmann::json::parse(payload, nullptr, false);
    if (json.is_discarded())
        BadPayload(payload, "not valid JSON");
    if (!json.is_object())
        BadPayload(payload, "not a JSON object");
    const auto it = json.find("ecpm");
    if (it == json.end())
        BadPayload(payload, "no member \"ecpm\"");
    if (it->is_number())
        return it->get<double>();
    if (!it->is_string())
        BadPayload(payload, "\"ecpm\" is neither a number nor a string");
    const auto text = Trim(it->get_ref<const std::string&>());
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The conversion stops at the first character it cannot use, so the end must be reached:
    // "1.5x" is refused rather than read as 1.5.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        BadPayload(payload, "\"ecpm\" does not hold a number");
    return value;
}

AdBase::AdBase(std::optional<std::string> name) : Name(std::move(name)) {
    // The handler captures a weak pointer because a shared one would keep the token alive, and the
    // expiry test could then never succeed.
    std::weak_ptr<char> alive = _alive;
    _dispatch = MobileAd::AdActionEvent::Handler(
        [this, alive](int32_t positionId, AdType adType, const std::string& strValue) {
            if (!alive.expired())
                OnBack(positionId, adType, strValue);
        });
    MobileAd::OnAdAction().Add(_dispatch);
}

AdBase::~AdBase() {
    Dispose();
}

void AdBase::Dispose() {
    MobileAd::OnAdAction().Remove(_dispatch);
}

void AdBase::AddOnAdClick(ClickHandler handler) {
    _onAdClick.Remove(handler);
    _onAdClick.Add(std::move(handler));
}

void AdBase::RemoveOnAdClick(const ClickHandler& handler) {
    _onAdClick.Remove(handler);
}

void AdBase::AddOnAdDisplayed(DisplayedHandler handler) {
    _onAdDisplayed.Remove(handler);
    _onAdDisplayed.Add(std::move(handler));
}

void AdBase::RemoveOnAdDisplayed(const DisplayedHandler& handler) {
    _onAdDisplayed.Remove(handler);
}

bool AdBase::IsADCacheExisted() {
    return MobileAd::IsADCacheExisted(PositionId);
}

bool AdBase::IsADCacheExistedForFrequently() {
    return MobileAd::IsADCacheExistedForFrequently(PositionId);
}

void AdBase::OnAdShow(const std::string& strValue) {
    if (!_onAdDisplayed.Empty())
        _onAdDisplayed.Broadcast(strValue);
}

void AdBase::OnAdClicked() {
    if (!_onAdClick.Empty())
        _onAdClick.Broadcast();
}

std::unique_ptr<Analytics::MobileAnalytics> AdBase::AdEvent(
    const std::optional<Analytics::StringMap>& args) const {
    return Analytics::MobileAnalytics::GetAdEvent(Name, args);
}

bool AdBase::Call(const std::function<void()>& callback) const {
    if (!callback)
        return true;
    const auto alive = AliveToken();
    const auto copy = callback;
    // The unit may be gone once this returns, so only locals are read after it.
    copy();
    return !alive.expired();
}

void AdBase::OnBack(int32_t positionId, AdType adType, const std::string& strValue) {
    if (positionId != PositionId)
        return;
    const auto alive = AliveToken();
    // Handled ahead of the armed check, so a unit hears about a finished load even when no show
    // was requested.
    if (adType == AdType::ADLoaded) {
        OnAdLoaded();
        return;
    }
    if (!_canInvoke)
        return;
    switch (adType) {
        case AdType::AdDisplayed:
            OnAdShow(strValue);
            break;
        case AdType::AdReceivedReward: {
            // A malformed payload throws here, before anything changes: the previous eCPM stays
            // and neither reward hook runs. A good one is stored first, so the hooks already see
            // it through Ecpm().
            const double ecpm = ReadRewardEcpm(strValue);
            _ecpm = ecpm;
            OnAdReceivedReward(ecpm);
            if (!alive.expired())
                OnAdReceivedRewardPrice(strValue);
            break;
        }
        case AdType::ADClosed:
            OnADClosed();
            // The unit stays armed while the hook runs and is disarmed afterwards, provided it
            // still exists.
            if (!alive.expired())
                _canInvoke = false;
            break;
        case AdType::AdDisplayFailed:
            OnAdDisplayFailed();
            if (!alive.expired())
                _canInvoke = false;
            break;
        case AdType::AdClicked:
            OnAdClicked();
            break;
        case AdType::ADLoaded:
            break;
    }
}

}  // namespace MobileApp

/*
 * Turns show requests into MobileAd calls for the interstitial position and keeps the caller's
 * callbacks until a host event settles them. A request arms the unit with SetCanInvoke(true)
 * before asking the host, and OnADClosed or OnAdDisplayFailed later runs the matching callback
 * through Call. When Call returns true, both callbacks are cleared, so the other one cannot
 * follow.
 */
#include "ads/InterstitialAd.h"

#include "ads/MobileAd.h"

namespace MobileApp {

InterstitialAd::InterstitialAd(std::optional<std::string> name) : AdBase(std::move(name)) {
    PositionId = AdPosition::Interstitial;
}

bool InterstitialAd::PreShow(const std::optional<Analytics::StringMap>& args) {
    auto event = AdEvent(args);
    _hasPerShow = true;
    MobileAd::AdPageShow(PositionId, std::move(event));
    return true;
}

void InterstitialAd::Load2ShowAd(std::function<void()> closeAction,
                                 std::function<void()> failAction,
                                 const std::optional<Analytics::StringMap>& args) {
    // A click is reported only when PreShow has run since the last Load2ShowAd; CheckShow leaves
    // the flag alone.
    if (_hasPerShow)
        MobileAd::AdPageClick(PositionId, AdEvent(args));
    _hasPerShow = false;
    _closeAction = std::move(closeAction);
    _failAction = std::move(failAction);
    SetCanInvoke(true);
    MobileAd::Load2ShowAd(PositionId, AdEvent(args));
}

bool InterstitialAd::CheckShow(std::function<void()> closeAction,
                               const std::optional<Analytics::StringMap>& args) {
    auto event = AdEvent(args);
    SetCanInvoke(true);
    const bool shown = MobileAd::ShowAd(PositionId, std::move(event));
    if (shown)
        _closeAction = std::move(closeAction);
    else
        SetCanInvoke(false);
    return shown;
}

void InterstitialAd::OnADClosed() {
    if (!Call(_closeAction))
        return;
    _closeAction = nullptr;
    _failAction = nullptr;
}

void InterstitialAd::OnAdDisplayFailed() {
    if (!Call(_failAction))
        return;
    _closeAction = nullptr;
    _failAction = nullptr;
}

}  // namespace MobileApp

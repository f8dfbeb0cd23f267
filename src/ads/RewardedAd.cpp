/*
 * Issues rewarded-ad requests through MobileAd and holds up to three callbacks until host events
 * arrive. The two show paths differ in when they store them: ShowRewardAd waits for the host's
 * immediate yes, while Load2ShowRewardAd stores first because its request returns no result. The
 * event handlers run a callback through Call and clear it only when Call returns true.
 */
#include "ads/RewardedAd.h"

#include "ads/MobileAd.h"

namespace MobileApp {

RewardedAd::RewardedAd(std::optional<std::string> name) : AdBase(std::move(name)) {
    PositionId = AdPosition::Rewarded;
}

void RewardedAd::PreShow(const std::optional<Analytics::StringMap>& args) {
    MobileAd::AdPageShow(PositionId, AdEvent(args));
    _hasPerShow = true;
}

void RewardedAd::LoadRewardAd() {
    MobileAd::LoadRewardAd(PositionId);
}

void RewardedAd::ShowRewardAd(std::function<void()> rewardAction, std::function<void()> failAction,
                              std::function<void()> closeAction,
                              const std::optional<Analytics::StringMap>& args) {
    // One PreShow yields at most one click: the flag is cleared below even if the host then
    // refuses the show.
    if (_hasPerShow)
        MobileAd::AdPageClick(PositionId, AdEvent(args));
    SetCanInvoke(true);
    _hasPerShow = false;
    if (MobileAd::ShowRewardAd(PositionId, AdEvent(args))) {
        _rewardAction = std::move(rewardAction);
        _failAction = std::move(failAction);
        _closeAction = std::move(closeAction);
    } else {
        SetCanInvoke(false);
    }
}

void RewardedAd::Load2ShowRewardAd(std::function<void()> rewardAction,
                                   std::function<void()> failAction,
                                   std::function<void()> closeAction,
                                   const std::optional<Analytics::StringMap>& args) {
    if (_hasPerShow)
        MobileAd::AdPageClick(PositionId, AdEvent(args));
    _rewardAction = std::move(rewardAction);
    _failAction = std::move(failAction);
    _closeAction = std::move(closeAction);
    // Arming and storing come before the request, so a host event raised while Load2ShowAd is
    // still running already finds the callbacks in place.
    SetCanInvoke(true);
    _hasPerShow = false;
    MobileAd::Load2ShowAd(PositionId, AdEvent(args));
}

void RewardedAd::OnAdReceivedReward(double ecpm) {
    if (!Call(_rewardAction))
        return;
    _rewardAction = nullptr;
    _failAction = nullptr;
}

void RewardedAd::OnAdDisplayFailed() {
    if (!Call(_failAction))
        return;
    _rewardAction = nullptr;
    _failAction = nullptr;
}

void RewardedAd::OnADClosed() {
    if (!Call(_closeAction))
        return;
    _closeAction = nullptr;
}

}  // namespace MobileApp

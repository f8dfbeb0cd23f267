#pragma once
// The rewarded unit (position 1). A typical show from the host is displayed,
// rewarded, closed: the displayed handlers run, then the reward callback, then
// the close callback, and the unit is disarmed. A reward or a failure clears
// the reward and failure callbacks; the close callback waits for the close.

#include <functional>
#include <optional>
#include <string>

#include "ads/AdBase.h"

namespace MobileApp {

class RewardedAd : public AdBase {
public:
    explicit RewardedAd(std::optional<std::string> name);

    // Reports that the ad page was shown; the next show request reports a click.
    void PreShow(const std::optional<Analytics::StringMap>& args = std::nullopt);
    void LoadRewardAd();
    // Shows a cached ad. When the host refuses, nothing is kept and none of
    // the callbacks is ever called.
    void ShowRewardAd(std::function<void()> rewardAction, std::function<void()> failAction,
                      std::function<void()> closeAction,
                      const std::optional<Analytics::StringMap>& args = std::nullopt);
    // Asks the host to load and show; the callbacks are kept before asking.
    void Load2ShowRewardAd(std::function<void()> rewardAction, std::function<void()> failAction,
                           std::function<void()> closeAction,
                           const std::optional<Analytics::StringMap>& args = std::nullopt);

protected:
    void OnAdReceivedReward(double ecpm) override;
    void OnAdDisplayFailed() override;
    void OnADClosed() override;

private:
    bool _hasPerShow = false;
    std::function<void()> _rewardAction;
    std::function<void()> _failAction;
    std::function<void()> _closeAction;
};

}  // namespace MobileApp

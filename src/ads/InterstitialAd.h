#pragma once
// The interstitial unit (position 2). Load2ShowAd keeps both completion
// callbacks; CheckShow shows a cached ad and keeps only the close callback,
// and only when the host started the show.

#include <functional>
#include <optional>
#include <string>

#include "ads/AdBase.h"

namespace MobileApp {

class InterstitialAd : public AdBase {
public:
    explicit InterstitialAd(std::optional<std::string> name);

    // Reports that the ad page was shown; the next Load2ShowAd reports a click.
    bool PreShow(const std::optional<Analytics::StringMap>& args = std::nullopt);
    void Load2ShowAd(std::function<void()> closeAction, std::function<void()> failAction,
                     const std::optional<Analytics::StringMap>& args = std::nullopt);
    // False when the host refused the show; the unit is then disarmed.
    bool CheckShow(std::function<void()> closeAction,
                   const std::optional<Analytics::StringMap>& args = std::nullopt);

protected:
    void OnADClosed() override;
    void OnAdDisplayFailed() override;

private:
    std::function<void()> _closeAction;
    std::function<void()> _failAction;
    bool _hasPerShow = false;
};

}  // namespace MobileApp

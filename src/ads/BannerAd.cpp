/*
 * Turns show and hide requests into host calls, using two flags: whether the host has ever
 * reported the banner displayed, and which visibility was last requested. The displayed callback
 * returns through AdBase and ends the load phase.
 */
#include "ads/BannerAd.h"

#include <nlohmann/json.hpp>

#include "ads/MobileAd.h"
#include "analytics/JsonText.h"

namespace MobileApp {

BannerAd::BannerAd(std::optional<std::string> name, bool isTop)
    : AdBase(std::move(name)), _isTop(isTop) {
    PositionId = AdPosition::Banner;
}

void BannerAd::SetMargin(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    _marginLeft = left;
    _marginTop = top;
    _marginRight = right;
    _marginBottom = bottom;
}

void BannerAd::SetVisible(bool visible, const std::optional<Analytics::StringMap>& args) {
    if (visible && !_hasLoading) {
        nlohmann::ordered_json request = nlohmann::ordered_json::object();
        request["isTop"] = _isTop;
        request["marginLeft"] = _marginLeft;
        request["marginRight"] = _marginRight;
        request["marginTop"] = _marginTop;
        request["marginBottom"] = _marginBottom;
        request["event"] = AdEvent(args)->ToJsonAndRelease();
        // Arming comes before the request, since AdBase drops the displayed callback of an unarmed
        // unit and _hasLoading would then stay false.
        SetCanInvoke(true);
        MobileAd::Load2ShowAd(PositionId, Analytics::JsonText::IndentedCopy(request));
    }
    // A second show before the first display sends the load again but stops here, without
    // repeating the visibility call.
    if (visible == _hasVisible)
        return;
    if (visible) {
        SetCanInvoke(true);
        _hasVisible = true;
        MobileAd::SetBannerVisible(PositionId, true);
    } else {
        MobileAd::SetBannerVisible(PositionId, false);
        SetCanInvoke(false);
        _hasVisible = false;
    }
}

void BannerAd::OnAdShow(const std::string& strValue) {
    const auto alive = AliveToken();
    AdBase::OnAdShow(strValue);
    // The base call runs handlers that may destroy this unit.
    if (!alive.expired())
        _hasLoading = true;
}

}  // namespace MobileApp

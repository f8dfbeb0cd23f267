#pragma once
// The banner unit (position 4). Until the host reports the banner displayed
// for the first time, every request to show it sends a load-and-show request
// with its anchor, margins and ad event; from then on showing and hiding only
// toggle its visibility.

#include <optional>
#include <string>

#include "ads/AdBase.h"

namespace MobileApp {

class BannerAd : public AdBase {
public:
    BannerAd(std::optional<std::string> name, bool isTop);

    // Stored for the next load-and-show request; nothing is sent.
    void SetMargin(int32_t left, int32_t top, int32_t right, int32_t bottom);
    bool PreShow() { return true; }
    void SetVisible(bool visible, const std::optional<Analytics::StringMap>& args = std::nullopt);
    bool HasVisible() const { return _hasVisible; }

protected:
    void OnAdShow(const std::string& strValue) override;

private:
    bool _hasLoading = false;
    bool _hasVisible = false;
    bool _isTop;
    int32_t _marginLeft = 0;
    int32_t _marginRight = 0;
    int32_t _marginTop = 0;
    int32_t _marginBottom = 0;
};

}  // namespace MobileApp

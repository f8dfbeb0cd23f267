#pragma once
// Base of the ad units. A unit is live from its constructor, which subscribes
// it to MobileAd's callback broadcast, until Dispose (or its destruction). It
// acts on callbacks for its own position id only, and, apart from "loaded",
// only while armed: a show or load-and-show request arms it, a closed or
// failed callback or a refused show disarms it.
//
// Events: adding a handler that is already there moves it to the end, so a
// handler added twice runs once per event. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ads/AdType.h"
#include "ads/MobileAd.h"
#include "analytics/MobileAnalytics.h"
#include "analytics/StringMap.h"
#include "platform/core/Delegate.h"

namespace MobileApp {

class AdBase {
public:
    using ClickHandler = manna::core::Delegate<void()>;
    using DisplayedHandler = manna::core::Delegate<void(const std::string& payload)>;

    virtual ~AdBase();
    AdBase(const AdBase&) = delete;
    AdBase& operator=(const AdBase&) = delete;

    // Unsubscribes the unit from the callback broadcast; it hears nothing more.
    void Dispose();

    void AddOnAdClick(ClickHandler handler);
    void RemoveOnAdClick(const ClickHandler& handler);
    // Raised with the host's payload of the displayed callback.
    void AddOnAdDisplayed(DisplayedHandler handler);
    void RemoveOnAdDisplayed(const DisplayedHandler& handler);

    // The eCPM of the last reward callback; 0 until one arrives.
    double Ecpm() const { return _ecpm; }
    // Whether the unit currently accepts callbacks other than "loaded".
    bool CanInvoke() const { return _canInvoke; }

    bool IsADCacheExisted();
    bool IsADCacheExistedForFrequently();

protected:
    explicit AdBase(std::optional<std::string> name);

    virtual void OnAdLoaded() {}
    virtual void OnAdDisplayFailed() {}
    virtual void OnAdShow(const std::string& strValue);
    virtual void OnAdClicked();
    virtual void OnADClosed() {}
    virtual void OnAdReceivedReward(double ecpm) {}
    virtual void OnAdReceivedRewardPrice(const std::string& strValue) {}

    void SetCanInvoke(bool can) { _canInvoke = can; }
    // Expires when the unit is destroyed. A completion callback may destroy
    // its own unit, so code that runs one checks this before going on.
    std::weak_ptr<char> AliveToken() const { return _alive; }
    // Calls a copy of the callback (the callback may replace the original);
    // false when the unit was destroyed by it.
    bool Call(const std::function<void()>& callback) const;
    // A fresh ad event for this unit: "ext_key1" = Name, then `args`.
    std::unique_ptr<Analytics::MobileAnalytics> AdEvent(
        const std::optional<Analytics::StringMap>& args) const;

    int32_t PositionId = 0;
    const std::optional<std::string> Name;

private:
    void OnBack(int32_t positionId, AdType adType, const std::string& strValue);

    manna::core::DelegateList<void()> _onAdClick;
    manna::core::DelegateList<void(const std::string&)> _onAdDisplayed;
    double _ecpm = 0;
    bool _canInvoke = false;
    // The routine subscribed to the broadcast. It holds a token rather than
    // relying on the unit alone, so a unit destroyed while a broadcast is
    // under way is skipped instead of being called.
    std::shared_ptr<char> _alive = std::make_shared<char>();
    MobileAd::AdActionEvent::Handler _dispatch;
};

// "ecpm" of a reward payload: 0 for an empty payload; otherwise the payload
// must be a JSON object whose "ecpm" is a number or a string holding one, and
// anything else raises an ArgumentError naming what was wrong.
double ReadRewardEcpm(const std::string& payload);

}  // namespace MobileApp

#pragma once
// The ad facade: every ad request as one call of the mobile facade, and the
// router that classifies the host's ad callbacks and broadcasts them to every
// live ad unit.
//
// Requests that carry analytics context take an ad event record
// (MobileAnalytics::GetAdEvent) and consume it. Position ids name the ad
// format on the host side; any value is accepted here.
//
// Main thread only: the game logic calls in there, and the bridge delivers the
// host's callbacks there. Nothing is locked.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ads/AdType.h"
#include "analytics/MobileAnalytics.h"
#include "platform/core/Delegate.h"

namespace MobileApp {

class AppOnConfiguration;

class MobileAd {
public:
    MobileAd() = delete;

    using AdEvent = std::unique_ptr<Analytics::MobileAnalytics>;
    using AdActionEvent = manna::core::DelegateList<void(int32_t positionId, AdType type,
                                                         const std::string& payload)>;

    // Registers the callback router with the facade. Run by MobileBase::Init, as its init hook.
    static void Init();

    static void LoadAd(int32_t position);
    static void LoadRewardAd(int32_t position);
    static void Load2ShowAd(int32_t position, const std::optional<std::string>& json);
    static void Load2ShowAd(int32_t position, AdEvent adEvent);
    // True when the host started showing a cached ad.
    static bool ShowAd(int32_t position, AdEvent adEvent);
    static bool ShowRewardAd(int32_t position, AdEvent adEvent);
    static void SetBannerVisible(int32_t position, bool isVisible);
    // The JSON of these two comes from the caller and is forwarded untouched.
    static void UpdateNativeXyWh(int32_t position, const std::optional<std::string>& stringJson);
    static void CloseAd(int32_t position, const std::optional<std::string>& stringJson);
    static bool IsADCacheExisted(int32_t position);
    static bool IsADCacheExistedForFrequently(int32_t position);
    static void AdPageShow(int32_t position, AdEvent adEvent);
    static void AdPageClick(int32_t position, AdEvent adEvent);
    static int32_t GetNativeLayoutID();
    static double GetTotalLtv();
    // The host is asked with the format's name in lower case ("interstitial").
    static double GetCacheTopEcpm(TopEcpmType type);
    // Audio interruptions are an iOS matter: nothing happens on Android.
    static void IOS_SetAudioAction(std::function<void()> audioPause,
                                   std::function<void()> audioResume);

    // The broadcast every ad unit subscribes to: (position id, kind, payload).
    // A broadcast runs over the subscribers present when it began.
    static AdActionEvent& OnAdAction();

    // The router: maps the callback's key to its kind and broadcasts it; keys
    // of other listeners are ignored.
    static void OnAction(const AppOnConfiguration& configuration);

private:
    static std::string EventText(AdEvent& adEvent);
};

}  // namespace MobileApp

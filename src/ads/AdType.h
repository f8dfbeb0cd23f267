#pragma once
// Kinds of ad callbacks from the host, and the ad formats of the top-eCPM
// query, with the position ids the ad units use on the host side.

#include <cstdint>
#include <string>

namespace MobileApp {

enum class AdType : int32_t {
    ADLoaded = 0,
    AdDisplayed = 1,
    AdReceivedReward = 2,
    ADClosed = 3,
    AdDisplayFailed = 4,
    AdClicked = 5,
};
std::string ToString(AdType type);

enum class TopEcpmType : int32_t {
    Reward = 0,
    Interstitial = 1,
    Splash = 2,
    Banner = 3,
    Native = 4,
};
std::string ToString(TopEcpmType type);

// Position ids that the ad units fix for themselves.
namespace AdPosition {
inline constexpr int32_t Rewarded = 1;
inline constexpr int32_t Interstitial = 2;
inline constexpr int32_t Banner = 4;
}  // namespace AdPosition

}  // namespace MobileApp

/*
 * Turns ad callback kinds and ad formats into their enumerator names, falling back to the number
 * for other values.
 */
#include "ads/AdType.h"

namespace MobileApp {

std::string ToString(AdType type) {
    switch (type) {
        case AdType::ADLoaded:
            return "ADLoaded";
        case AdType::AdDisplayed:
            return "AdDisplayed";
        case AdType::AdReceivedReward:
            return "AdReceivedReward";
        case AdType::ADClosed:
            return "ADClosed";
        case AdType::AdDisplayFailed:
            return "AdDisplayFailed";
        case AdType::AdClicked:
            return "AdClicked";
    }
    // Reached only by a value outside the enumerators, such as 9 cast from an integer, which gives
    // "9". With no default label, compilers can warn when a new enumerator lacks a case.
    return std::to_string(static_cast<int32_t>(type));
}

std::string ToString(TopEcpmType type) {
    switch (type) {
        case TopEcpmType::Reward:
            return "Reward";
        case TopEcpmType::Interstitial:
            return "Interstitial";
        case TopEcpmType::Splash:
            return "Splash";
        case TopEcpmType::Banner:
            return "Banner";
        case TopEcpmType::Native:
            return "Native";
    }
    return std::to_string(static_cast<int32_t>(type));
}

}  // namespace MobileApp

/*
 * Turns a tracking status into its enumerator's name.
 */
#include "device/EAttStatus.h"

namespace Main {

std::string ToString(EAttStatus status) {
    switch (status) {
        case EAttStatus::LowIos14OrWrongPlatform:
            return "LowIos14OrWrongPlatform";
        case EAttStatus::NotDetermined:
            return "NotDetermined";
        case EAttStatus::Restricted:
            return "Restricted";
        case EAttStatus::Denied:
            return "Denied";
        case EAttStatus::Authorized:
            return "Authorized";
    }
    // A value cast in from outside the five enumerators ends here as its number, so 7 gives "7".
    return std::to_string(static_cast<int32_t>(status));
}

}  // namespace Main

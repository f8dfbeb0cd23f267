#pragma once
// The platform's tracking-authorisation status.

#include <cstdint>
#include <string>

namespace Main {

enum class EAttStatus : int32_t {
    LowIos14OrWrongPlatform = -1,
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3,
};
std::string ToString(EAttStatus status);

}  // namespace Main

#pragma once
// The answers that mean "the host has no value". The empty host gives them for
// keys it does not know, the native host likewise; the remote-configuration
// reader replaces them by its caller's default. Set once, never changed.

#include <cstdint>
#include <string>

namespace DefaultNamespace {

class MobileDefault {
public:
    MobileDefault() = delete;

    static inline const int32_t DefaultINT = -1;
    static inline const float DefaultFloat = -1.0f;
    static inline const double DefaultDouble = -1.0;
    static inline const int64_t DefaultLong = -1;
    static inline const std::string DefaultString;
};

}  // namespace DefaultNamespace

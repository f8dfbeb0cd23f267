/*
 * Converts easing values to and from their names through one table, and computes the curves
 * themselves. Evaluate uses t as given, without clamping, so callers must keep it in [0, 1]. The
 * back curves return values outside that range between their ends.
 */
#include "platform/tween/Ease.h"

#include <array>
#include <cmath>
#include <utility>

namespace manna::tween {

namespace {
constexpr float kPi = 3.14159265358979323846f;
constexpr float kHalfPi = kPi / 2.0f;
constexpr float kBack = 1.70158f;

constexpr std::array<std::pair<Ease, const char*>, 13> kNames{{
    {Ease::Linear, "Linear"},
    {Ease::InSine, "InSine"},
    {Ease::OutSine, "OutSine"},
    {Ease::InOutSine, "InOutSine"},
    {Ease::InQuad, "InQuad"},
    {Ease::OutQuad, "OutQuad"},
    {Ease::InOutQuad, "InOutQuad"},
    {Ease::InCubic, "InCubic"},
    {Ease::OutCubic, "OutCubic"},
    {Ease::InOutCubic, "InOutCubic"},
    {Ease::InBack, "InBack"},
    {Ease::OutBack, "OutBack"},
    {Ease::InOutBack, "InOutBack"},
}};
}  // namespace

std::string ToString(Ease ease) {
    for (const auto& [value, name] : kNames)
        if (value == ease)
            return name;
    // A value missing from the table comes out as its number, 11 as "11", which ParseEase does not
    // read back.
    return std::to_string(static_cast<int32_t>(ease));
}

std::optional<Ease> ParseEase(const std::string& name) {
    for (const auto& [value, text] : kNames)
        if (name == text)
            return value;
    return std::nullopt;
}

float Evaluate(Ease ease, float t) {
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InSine:
            return 1.0f - std::cos(t * kHalfPi);
        case Ease::OutSine:
            return std::sin(t * kHalfPi);
        case Ease::InOutSine:
            return -0.5f * (std::cos(kPi * t) - 1.0f);
        case Ease::InQuad:
            return t * t;
        case Ease::OutQuad:
            return -t * (t - 2.0f);
        case Ease::InOutQuad: {
            const float u = t * 2.0f;
            if (u < 1.0f)
                return 0.5f * u * u;
            // In the second half v runs from 0 to 1: t = 0.75 gives u = 1.5, v = 0.5 and a result
            // of 0.875.
            const float v = u - 1.0f;
            return -0.5f * (v * (v - 2.0f) - 1.0f);
        }
        case Ease::InCubic:
            return t * t * t;
        case Ease::OutCubic: {
            const float u = t - 1.0f;
            return u * u * u + 1.0f;
        }
        case Ease::InOutCubic: {
            const float u = t * 2.0f;
            if (u < 1.0f)
                return 0.5f * u * u * u;
            // Here v runs from -1 to 0, so the cube climbs to 0 and the curve ends at 1; t = 0.75
            // gives v = -0.5 and 0.9375.
            const float v = u - 2.0f;
            return 0.5f * (v * v * v + 2.0f);
        }
        case Ease::InBack:
            // Dips below 0 before rising: at t = 0.5 it is 0.25 * (1.35079 - 1.70158), about
            // -0.088.
            return t * t * ((kBack + 1.0f) * t - kBack);
        case Ease::OutBack: {
            const float u = t - 1.0f;
            return u * u * ((kBack + 1.0f) * u + kBack) + 1.0f;
        }
        case Ease::InOutBack: {
            const float s = kBack * 1.525f;
            const float u = t * 2.0f;
            if (u < 1.0f)
                return 0.5f * (u * u * ((s + 1.0f) * u - s));
            const float v = u - 2.0f;
            return 0.5f * (v * v * ((s + 1.0f) * v + s) + 2.0f);
        }
    }
    // Reached for a value outside the enumerators, which is treated as linear.
    return t;
}

}  // namespace manna::tween

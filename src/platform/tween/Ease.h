#pragma once
// Easing curves: map a progress in [0, 1] to the eased progress, computed in
// single precision throughout.

#include <cstdint>
#include <optional>
#include <string>

namespace manna::tween {

enum class Ease : int32_t {
    Linear = 1,
    InSine = 2,
    OutSine = 3,
    InOutSine = 4,
    InQuad = 5,
    OutQuad = 6,
    InOutQuad = 7,
    InCubic = 8,
    OutCubic = 9,
    InOutCubic = 10,
    InBack = 26,
    OutBack = 27,
    InOutBack = 28,
};
std::string ToString(Ease ease);
// The ease of that name ("InOutSine"); none for an unknown name.
std::optional<Ease> ParseEase(const std::string& name);

float Evaluate(Ease ease, float t);

}  // namespace manna::tween

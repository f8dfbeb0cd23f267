#pragma once
#include <cstdint>

namespace manna::engine {

// The time of the current frame. Deltas are single precision, as the game's
// timing rules are computed in 32-bit float; accumulated times are double.
struct FrameTime {
    float deltaTime = 0;          // scaled seconds since the previous frame
    float unscaledDeltaTime = 0;  // real seconds since the previous frame
    float timeScale = 1;
    double time = 0;          // scaled seconds since start
    double unscaledTime = 0;  // real seconds since start
    int64_t frameCount = 0;   // frames ticked so far, this one included
};

}  // namespace manna::engine

#pragma once
// Ticks an engine in real time at a frame rate until told to stop, a frame
// limit is reached, or a time limit passes. dt is measured with the clock.
// Between frames it waits on the engine's main-thread queue and runs what
// arrives at once (Engine::RunLateCompletions) instead of at the next frame.

#include <cstdint>
#include <functional>

#include "platform/engine/Clock.h"
#include "platform/engine/Engine.h"

namespace manna::engine {

struct RunLimits {
    int32_t frameRate = 60;
    int64_t maxFrames = -1;      // -1: no limit
    double maxSeconds = -1;      // -1: no limit (unscaled engine time)
    std::function<bool()> stop;  // checked after every frame
    // Called after every frame with the main thread's wall time in it: its
    // tick and the completions run before the next frame.
    std::function<void(double seconds)> onFrame;
    // Called once, right after the first frame's tick, before its wait: work
    // that should not delay the first frame but is wanted a few frames on.
    std::function<void()> afterFirstTick;
};

// Returns the number of frames ticked.
int64_t RunRealTime(Engine& engine, const RunLimits& limits, const Clock& clock = SteadyClock());

}  // namespace manna::engine

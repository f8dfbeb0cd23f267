#include "platform/engine/RealTimeRunner.h"

#include <algorithm>
#include <thread>

namespace manna::engine {

int64_t RunRealTime(Engine& engine, const RunLimits& limits, const Clock& clock) {
    const double frameSeconds = 1.0 / std::max(1, limits.frameRate);
    const double start = engine.time().unscaledTime;
    double last = clock.Now();
    int64_t frames = 0;
    for (;;) {
        const double now = clock.Now();
        // A stalled frame (a debugger, a slow disk) counts as at most 0.25 s.
        const float dt = static_cast<float>(std::clamp(now - last, 0.0, 0.25));
        last = now;
        engine.Tick(frames == 0 ? static_cast<float>(frameSeconds) : dt);
        ++frames;
        if (limits.onFrame)
            limits.onFrame(clock.Now() - now);
        if (limits.stop && limits.stop())
            break;
        if (limits.maxFrames >= 0 && frames >= limits.maxFrames)
            break;
        if (limits.maxSeconds >= 0 && engine.time().unscaledTime - start >= limits.maxSeconds)
            break;
        const double spent = clock.Now() - now;
        if (spent < frameSeconds)
            std::this_thread::sleep_for(std::chrono::duration<double>(frameSeconds - spent));
    }
    return frames;
}

}  // namespace manna::engine

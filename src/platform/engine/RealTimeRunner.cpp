#include "platform/engine/RealTimeRunner.h"

#include <algorithm>
#include <thread>

namespace manna::engine {

namespace {

// A timed wait may end this much late (the kernel's timer slack, waking an
// idle core); the frame's last stretch is waited out on the clock instead, so
// frames start on time and their lengths do not add the lateness up.
constexpr double kWakeMargin = 0.0003;

}  // namespace

int64_t RunRealTime(Engine& engine, const RunLimits& limits, const Clock& clock) {
    const double frameSeconds = 1.0 / std::max(1, limits.frameRate);
    const double start = engine.time().unscaledTime;
    const auto queue = engine.mainQueue();
    double last = clock.Now();
    int64_t frames = 0;
    for (;;) {
        const double now = clock.Now();
        // A stalled frame (a debugger, a slow disk) counts as at most 0.25 s.
        const float dt = static_cast<float>(std::clamp(now - last, 0.0, 0.25));
        last = now;
        engine.Tick(frames == 0 ? static_cast<float>(frameSeconds) : dt);
        if (frames == 0 && limits.afterFirstTick)
            limits.afterFirstTick();
        ++frames;
        double busy = clock.Now() - now;
        const bool stop =
            (limits.stop && limits.stop()) ||
            (limits.maxFrames >= 0 && frames >= limits.maxFrames) ||
            (limits.maxSeconds >= 0 && engine.time().unscaledTime - start >= limits.maxSeconds);
        // Until the next frame is due, completions run as they arrive: their
        // time on the main thread counts to this frame.
        for (double left; !stop && (left = frameSeconds - (clock.Now() - now)) > 0;) {
            const bool arrived =
                left > kWakeMargin
                    ? queue->WaitFor(std::chrono::duration<double>(left - kWakeMargin))
                    : !queue->Empty();
            if (!arrived) {
                std::this_thread::yield();
                continue;
            }
            const double began = clock.Now();
            engine.RunLateCompletions();
            busy += clock.Now() - began;
        }
        if (limits.onFrame)
            limits.onFrame(busy);
        if (stop)
            break;
    }
    return frames;
}

}  // namespace manna::engine

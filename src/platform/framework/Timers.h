#pragma once
// One-shot timers in scaled time, fired in step 4 of the frame on the first
// frame at or past their due time, earliest first (equal times in the order
// they were added). A timer added by a firing timer's callback is due its
// delay after the firing timer was due, not after the frame's time, so chained
// delays add up exactly at any frame rate; when that is still within this
// frame's time it fires in this frame. A delay under a microsecond waits for
// the next frame, so a callback re-adding itself cannot hold the frame. A
// callback that throws is logged as an exception and the others still run.
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace manna::framework {

class Timers {
public:
    // The timers of the running engine (created and hooked into it on first use).
    static Timers& Instance();

    // Returns a key (> 0) for Cancel.
    int32_t AddOnce(double delaySeconds, std::function<void()> callback);
    bool Cancel(int32_t key);
    size_t PendingCount() const { return timers_.size(); }

    void Fire(double scaledTime);

private:
    struct Timer {
        int32_t key;
        double due;
        int64_t notBeforeFrame;  // delays too short to chain wait for this frame
        std::function<void()> callback;
    };
    // Index of the earliest timer due by scaledTime in this frame; none when none.
    std::optional<size_t> NextDue(double scaledTime, int64_t frame) const;

    std::vector<Timer> timers_;
    int32_t nextKey_ = 1;
    std::optional<double> firingDue_;  // due time of the timer whose callback runs
    uint64_t hookedEngine_ = 0;        // Engine::id of the engine hooked into
};

}  // namespace manna::framework

#pragma once
// One-shot timers in scaled time, fired in step 4 of the frame on the first
// frame at or past their due time. Main thread only.

#include <cstdint>
#include <functional>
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
        std::function<void()> callback;
    };
    std::vector<Timer> timers_;
    int32_t nextKey_ = 1;
    int hookedEngineHook_ = 0;
    uint64_t hookedEngine_ = 0;  // Engine::id of the engine hooked into
};

}  // namespace manna::framework

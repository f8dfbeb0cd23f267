#include "platform/framework/Timers.h"

#include <algorithm>

#include "platform/engine/Engine.h"

namespace manna::framework {

Timers& Timers::Instance() {
    static Timers timers;
    auto* engine = engine::Engine::Current();
    if (engine && timers.hookedEngine_ != engine->id()) {
        timers.hookedEngine_ = engine->id();
        timers.timers_.clear();
        engine->AddFrameHook(engine::FramePhase::Timers,
                             [engine] { Instance().Fire(engine->time().time); });
    }
    return timers;
}

int32_t Timers::AddOnce(double delaySeconds, std::function<void()> callback) {
    auto* engine = engine::Engine::Current();
    const double now = engine ? engine->time().time : 0.0;
    const int32_t key = nextKey_++;
    timers_.push_back({key, now + delaySeconds, std::move(callback)});
    return key;
}

bool Timers::Cancel(int32_t key) {
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [key](const Timer& t) { return t.key == key; });
    if (it == timers_.end())
        return false;
    timers_.erase(it);
    return true;
}

void Timers::Fire(double scaledTime) {
    std::vector<Timer> due;
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->due <= scaledTime + 1e-9) {
            due.push_back(std::move(*it));
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
    std::stable_sort(due.begin(), due.end(),
                     [](const Timer& a, const Timer& b) { return a.due < b.due; });
    for (auto& t : due)
        t.callback();
}

}  // namespace manna::framework

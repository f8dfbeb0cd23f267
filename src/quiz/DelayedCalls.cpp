/*
 * Schedules an owner's one-shot timers and remembers their keys so that CancelAll can cancel them
 * together.
 */
#include "quiz/DelayedCalls.h"

#include "platform/framework/Timers.h"

namespace Main::Question::Quiz {

void DelayedCalls::Add(float seconds, std::function<void()> action) {
    auto& timers = manna::framework::Timers::Instance();
    // The callback captures a copy of _lock instead of this, and holds the handle while the action
    // runs.
    const int32_t key =
        timers.AddOnce(static_cast<double>(seconds), [lock = _lock, action = std::move(action)] {
            const auto alive = lock();
            if (alive && action)
                action();
        });
    _keys.push_back(key);
}

void DelayedCalls::CancelAll() {
    auto& timers = manna::framework::Timers::Instance();
    for (int32_t key : _keys)
        timers.Cancel(key);
    _keys.clear();
}

}  // namespace Main::Question::Quiz

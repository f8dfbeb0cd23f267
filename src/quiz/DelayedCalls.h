#pragma once
// The one-shot timers of one owner, a member of it: each call runs only if the
// owner is live when it is due (lock gives a keep-alive handle for the call,
// or null once the owner is disposed), and CancelAll, also run when the
// member is destroyed, drops those still waiting, so nothing of a disposed or
// destroyed owner runs. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Main::Question::Quiz {

class DelayedCalls {
public:
    using Lock = std::function<std::shared_ptr<const void>()>;

    explicit DelayedCalls(Lock lock) : _lock(std::move(lock)) {}
    ~DelayedCalls() { CancelAll(); }
    DelayedCalls(const DelayedCalls&) = delete;
    DelayedCalls& operator=(const DelayedCalls&) = delete;

    // Runs action (when given) after seconds of scaled time.
    void Add(float seconds, std::function<void()> action);
    void CancelAll();

private:
    Lock _lock;
    std::vector<int32_t> _keys;
};

}  // namespace Main::Question::Quiz

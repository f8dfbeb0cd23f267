#pragma once
// Completions posted by platform threads (HTTP, downloads, file work) for the
// main thread. Post is callable from any thread; Drain runs on the main thread
// in steps 2 and 7 of the frame, over what was queued when it began.

#include <functional>
#include <mutex>
#include <vector>

namespace manna::engine {

class MainThreadQueue {
public:
    void Post(std::function<void()> fn) {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(fn));
    }

    void Drain() {
        {
            std::lock_guard lock(mutex_);
            running_.swap(pending_);
        }
        for (auto& fn : running_)
            fn();
        running_.clear();
    }

    bool Empty() {
        std::lock_guard lock(mutex_);
        return pending_.empty();
    }

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> pending_;
    std::vector<std::function<void()>> running_;
};

}  // namespace manna::engine

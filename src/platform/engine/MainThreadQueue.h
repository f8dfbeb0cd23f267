#pragma once
// Completions posted by platform threads (HTTP, downloads, file work) for the
// main thread. Post is callable from any thread; Drain runs on the main thread
// in steps 2 and 7 of the frame, over what was queued when it began. Threads hold the
// queue by shared_ptr, so it outlives the engine: once the engine closes it,
// what is still posted is dropped instead of reaching freed state.

#include <functional>
#include <mutex>
#include <vector>

namespace manna::engine {

class MainThreadQueue {
public:
    // False (and fn is dropped) once the queue is closed.
    bool Post(std::function<void()> fn) {
        {
            std::lock_guard lock(mutex_);
            if (!closed_) {
                pending_.push_back(std::move(fn));
                return true;
            }
        }
        fn = nullptr;  // its captures go outside the lock
        return false;
    }

    // Drops what is queued and everything posted from now on.
    void Close() {
        std::vector<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            dropped.swap(pending_);
        }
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
    bool closed_ = false;
    std::vector<std::function<void()>> pending_;
    std::vector<std::function<void()>> running_;
};

}  // namespace manna::engine

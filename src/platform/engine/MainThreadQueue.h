#pragma once
// Completions posted by platform threads (HTTP, downloads, file work) for the
// main thread. Post is callable from any thread; Drain runs on the main thread
// in steps 2 and 7 of the frame, over what was queued when it began, and
// between frames as completions arrive (WaitFor, Engine::RunLateCompletions). Threads hold the
// queue by shared_ptr, so it outlives the engine: once the engine closes it,
// what is still posted is dropped instead of reaching freed state.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace manna::engine {

class MainThreadQueue {
public:
    // False (and fn is dropped) once the queue is closed.
    bool Post(std::function<void()> fn) {
        bool queued = false, wake = false;
        {
            std::lock_guard lock(mutex_);
            if (!closed_) {
                pending_.push_back(std::move(fn));
                queued = true;
                wake = waiting_;
            }
        }
        if (wake)
            posted_.notify_one();
        if (!queued)
            fn = nullptr;  // its captures go outside the lock
        return queued;
    }

    // Main thread: waits until something is posted, the queue is closed or
    // the time is up; true when something is queued.
    bool WaitFor(std::chrono::duration<double> timeout) {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        posted_.wait_for(lock, timeout, [&] { return !pending_.empty() || closed_; });
        waiting_ = false;
        return !pending_.empty();
    }

    // Drops what is queued and everything posted from now on.
    void Close() {
        std::vector<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            dropped.swap(pending_);
        }
        posted_.notify_one();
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
    bool waiting_ = false;
    std::condition_variable posted_;
    std::vector<std::function<void()>> pending_;
    std::vector<std::function<void()>> running_;
};

}  // namespace manna::engine

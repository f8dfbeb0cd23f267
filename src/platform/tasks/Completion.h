#pragma once
// Completion<T>: the result of a platform operation, awaited by a task.
// The producer (platform code, always on the main thread: off-thread work posts
// back through the engine's main-thread queue first) calls Resolve or Fail once;
// an awaiting task is resumed by the scheduler in the same frame's pump.
// Copies share one state.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/tasks/Scheduler.h"

namespace manna::tasks {

template <typename T>
class Completion {
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
        std::vector<std::function<void()>> callbacks;
        bool done = false;
    };

public:
    Completion() : state_(std::make_shared<State>()) {}

    bool Done() const { return state_->done; }

    void Resolve(T value) {
        if (state_->done)
            return;
        state_->value.emplace(std::move(value));
        Finish();
    }
    void Fail(std::exception_ptr error) {
        if (state_->done)
            return;
        state_->error = std::move(error);
        Finish();
    }

    // The value; rethrows the failure. Only after Done().
    const T& Get() const {
        if (state_->error)
            std::rethrow_exception(state_->error);
        if (!state_->value)
            throw std::logic_error("Completion read before it finished");
        return *state_->value;
    }

    // Runs fn on completion (at once when already done). Main thread.
    void Then(std::function<void()> fn) const {
        if (state_->done) {
            fn();
            return;
        }
        state_->callbacks.push_back(std::move(fn));
    }

    auto operator co_await() const noexcept {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->done; }
            void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
            T await_resume() {
                if (state->error)
                    std::rethrow_exception(state->error);
                return *state->value;
            }
        };
        return Awaiter{state_};
    }

    // Shutdown: drops the waiters and callbacks without running them, so
    // what they hold (often the producer itself) is let go. Main thread.
    void Abandon() {
        auto waiters = std::move(state_->waiters);
        auto callbacks = std::move(state_->callbacks);
    }

private:
    void Finish() {
        state_->done = true;
        auto waiters = std::move(state_->waiters);
        auto callbacks = std::move(state_->callbacks);
        auto* scheduler = Scheduler::Current();
        for (auto h : waiters) {
            if (scheduler)
                scheduler->ResumeSoon(h);
            else
                h.resume();
        }
        for (auto& fn : callbacks)
            fn();
    }
    std::shared_ptr<State> state_;
};

// Completion without a value.
struct Unit {};
using Signal = Completion<Unit>;

}  // namespace manna::tasks

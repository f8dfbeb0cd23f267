#pragma once
// The async task scheduler. The engine pumps it in step 3 of every frame (and
// again in step 7 when completions arrived meanwhile; see Engine.h), after
// handing it the frame's scaled time and frame count; it never reads a clock
// of its own. Every continuation it resumes runs on the main thread inside the
// frame. Fire-and-forget flows (Spawn) start at once and run until their first
// suspension; an exception escaping one is reported to the unhandled-error
// handler and the frame goes on.

#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tasks/Task.h"

namespace manna::tasks {

class Scheduler {
public:
    using UnhandledHandler = std::function<void(const std::string& flowName, std::exception_ptr)>;

    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // The scheduler of the running engine; null when none exists.
    static Scheduler* Current();

    // Starts a flow nobody awaits. Its name appears in the unhandled report.
    void Spawn(Task<void> task, std::string name = "flow");

    // Called by the engine at the start of every frame (step 1).
    void SetClock(double scaledTime, int64_t frameCount);
    // Called by the engine in steps 3 and 7 of a frame: resumes what became ready.
    void Pump();

    // Replaces the handler for errors escaping spawned flows (default: stderr).
    void SetUnhandledHandler(UnhandledHandler handler) { unhandled_ = std::move(handler); }
    void ReportUnhandled(const std::string& flowName, std::exception_ptr error);

    double ScaledTime() const { return scaledTime_; }
    int64_t FrameCount() const { return frameCount_; }
    size_t PendingCount() const { return delays_.size() + frameWaits_.size() + ready_.size(); }
    // Whether a spawned flow whose name starts with prefix is still running.
    bool HasFlow(std::string_view prefix) const;

    // Used by the awaitables below.
    void ResumeAt(double scaledTime, std::coroutine_handle<> h);
    void ResumeNextFrame(std::coroutine_handle<> h);
    void ResumeSoon(std::coroutine_handle<> h);  // in this frame's pump, or the next one

    // Destroys every suspended flow without resuming it (shutdown).
    void Clear();

private:
    struct DelayEntry {
        double due;
        uint64_t order;
        std::coroutine_handle<> handle;
    };
    struct FrameEntry {
        int64_t afterFrame;
        std::coroutine_handle<> handle;
    };

    double scaledTime_ = 0;
    int64_t frameCount_ = 0;
    uint64_t nextOrder_ = 0;
    std::vector<DelayEntry> delays_;
    std::vector<FrameEntry> frameWaits_;
    std::deque<std::coroutine_handle<>> ready_;
    std::vector<std::coroutine_handle<>> roots_;  // spawned flows still alive
    UnhandledHandler unhandled_;
    friend struct DetachedPromise;
};

// co_await Delay(s): resumes on the first frame whose scaled time is at or past
// now + s. With time scale 0 it never resumes. A delay of 0 or less resumes in
// the next pump.
struct Delay {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};

// co_await NextFrame(): resumes in the next frame, never the current one.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};

// co_await WaitUntil(pred): checks pred once per frame; resumes once it holds.
Task<void> WaitUntil(std::function<bool()> predicate);

}  // namespace manna::tasks

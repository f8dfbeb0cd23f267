/*
 * Holds suspended coroutines in three queues, for delays, for the next frame and for immediate
 * resumption, and resumes the due ones when pumped. Time comes in through SetClock, which must run
 * before the pump that should see the new time. Spawn wraps a task in a small owning coroutine
 * whose handle stays in roots_ until it ends and frees itself. The queues hold plain handles
 * without owning them; Clear frees suspended flows by destroying their roots.
 */
#include "platform/tasks/Scheduler.h"

#include <algorithm>
#include <cstdio>

namespace manna::tasks {

namespace {
Scheduler* g_current = nullptr;
// Delays compare accumulated frame times; allow for the rounding of summing
// many frame deltas so 0.5 s at 0.1 s frames resumes on the fifth frame.
constexpr double kTimeTolerance = 1e-9;
}  // namespace

// The coroutine that owns a spawned flow: it awaits the task, reports what
// escapes it, and frees itself at the end.
struct DetachedPromise;
struct Detached {
    using promise_type = DetachedPromise;
    std::coroutine_handle<DetachedPromise> handle;
};
struct DetachedPromise {
    Scheduler* scheduler = nullptr;
    std::string name;

    Detached get_return_object() noexcept {
        return {std::coroutine_handle<DetachedPromise>::from_promise(*this)};
    }
    // Starting suspended lets Spawn set scheduler and register the handle before the body runs;
    // the final awaiter uses both.
    std::suspend_always initial_suspend() const noexcept { return {}; }
    auto final_suspend() noexcept {
        struct Final {
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<DetachedPromise> h) const noexcept {
                auto* s = h.promise().scheduler;
                auto& roots = s->roots_;
                roots.erase(std::remove(roots.begin(), roots.end(), h), roots.end());
                // Must come last: this awaiter lives in the coroutine frame being destroyed, so
                // nothing of it may be touched afterwards.
                h.destroy();
            }
            void await_resume() const noexcept {}
        };
        return Final{};
    }
    void return_void() noexcept {}
    void unhandled_exception() noexcept {}
};

namespace {
Detached RunDetached(Task<void> task, Scheduler* scheduler, std::string name) {
    try {
        // The parameter still owns the task while it runs, so destroying this frame while it is
        // suspended destroys the task's frame too.
        co_await std::move(task);
    } catch (...) {
        scheduler->ReportUnhandled(name, std::current_exception());
    }
}
}  // namespace

Scheduler::Scheduler() {
    g_current = this;
}

Scheduler::~Scheduler() {
    Clear();
    if (g_current == this)
        g_current = nullptr;
}

Scheduler* Scheduler::Current() {
    return g_current;
}

void Scheduler::Spawn(Task<void> task, std::string name) {
    auto flow = RunDetached(std::move(task), this, std::move(name));
    flow.handle.promise().scheduler = this;
    roots_.push_back(flow.handle);
    // The flow may run to its end here and destroy itself, so the handle must not be used after
    // this line.
    flow.handle.resume();
}

bool Scheduler::HasFlow(std::string_view prefix) const {
    for (auto root : roots_) {
        const auto& name =
            std::coroutine_handle<DetachedPromise>::from_address(root.address()).promise().name;
        if (name.starts_with(prefix))
            return true;
    }
    return false;
}

void Scheduler::ReportUnhandled(const std::string& flowName, std::exception_ptr error) {
    if (unhandled_) {
        unhandled_(flowName, error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Unhandled error in flow '%s': %s\n", flowName.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "Unhandled error in flow '%s'\n", flowName.c_str());
    }
}

void Scheduler::ResumeAt(double scaledTime, std::coroutine_handle<> h) {
    delays_.push_back({scaledTime, nextOrder_++, h});
}

void Scheduler::ResumeNextFrame(std::coroutine_handle<> h) {
    frameWaits_.push_back({frameCount_, h});
}

void Scheduler::ResumeSoon(std::coroutine_handle<> h) {
    ready_.push_back(h);
}

void Scheduler::SetClock(double scaledTime, int64_t frameCount) {
    scaledTime_ = scaledTime;
    frameCount_ = frameCount;
}

void Scheduler::Pump() {
    std::vector<std::coroutine_handle<>> due;
    std::vector<FrameEntry> waits;
    waits.swap(frameWaits_);
    for (auto& w : waits) {
        // A wait entered in frame 7 stays queued through further pumps of frame 7 and comes due
        // once frameCount_ is 8.
        if (w.afterFrame < frameCount_)
            due.push_back(w.handle);
        else
            frameWaits_.push_back(w);
    }

    std::vector<DelayEntry> delays;
    delays.swap(delays_);
    std::stable_sort(delays.begin(), delays.end(),
                     [](const DelayEntry& a, const DelayEntry& b) { return a.due < b.due; });
    for (auto& d : delays) {
        if (d.due <= scaledTime_ + kTimeTolerance)
            due.push_back(d.handle);
        else
            delays_.push_back(d);
    }

    while (!ready_.empty()) {
        due.push_back(ready_.front());
        ready_.pop_front();
    }
    // Order within a pump: frame waits, then delays by due time, then ready handles. A delay or
    // frame wait started by these goes into the member queues, which were already scanned, so it
    // waits for a later pump.
    for (auto h : due)
        h.resume();
    // Completions resolved by what just ran resume in this same pump.
    while (!ready_.empty()) {
        auto h = ready_.front();
        ready_.pop_front();
        h.resume();
    }
}

// The queues are emptied first because their handles point into frames destroyed below. destroy()
// does not run the final awaiter, so roots do not erase themselves from the list.
void Scheduler::Clear() {
    delays_.clear();
    frameWaits_.clear();
    ready_.clear();
    auto roots = std::move(roots_);
    roots_.clear();
    for (auto h : roots)
        h.destroy();
}

void Delay::await_suspend(std::coroutine_handle<> h) const {
    auto* s = Scheduler::Current();
    s->ResumeAt(s->ScaledTime() + seconds, h);
}

void NextFrame::await_suspend(std::coroutine_handle<> h) const {
    Scheduler::Current()->ResumeNextFrame(h);
}

Task<void> WaitUntil(std::function<bool()> predicate) {
    // The predicate is tested before the first suspension, so one that already holds costs no
    // frame.
    while (!predicate())
        co_await NextFrame{};
}

}  // namespace manna::tasks

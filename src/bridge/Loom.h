#pragma once
// The main-thread dispatcher. Any thread queues actions; the main thread runs
// them in queueing order, once per frame, in the dispatcher component's
// Update (step 5 of the frame). The queue is the one lock: held only to
// append or to move a batch out, never while actions run, so an action may
// queue more (they run in the next frame).
//
// The dispatcher is a component on its own scene object "Loom", made on first
// use on the main thread and kept across scene changes; MobileBase::Init
// makes it, so host events can arrive from the start. RunAsync runs work on
// pool threads, at most CMaxThreads at once. An action that raises in the
// drain is written to the engine's log as an exception; the rest of its batch
// runs in the next frame.

#include <any>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/engine/Component.h"

namespace MobileApp {

class Loom : public manna::engine::Component {
public:
    using Action = std::function<void()>;
    static constexpr int32_t CMaxThreads = 8;

    // The current dispatcher, made first if needed (main thread, play mode).
    // Null outside play mode, and off the main thread before the first one.
    static Loom* Current();

    // Queues the action for the main thread; any thread. Before any
    // dispatcher exists, a call from another thread is handed to the engine,
    // which makes the dispatcher and queues the action on the main thread;
    // without a running engine in play mode the action is dropped.
    static void QueueOnMainThread(Action action);

    // Runs the action on a pool thread, first waiting (1 ms sleeps) while
    // CMaxThreads background actions run. Always returns null.
    static std::thread* RunAsync(Action action);
    // The body a pool thread runs for RunAsync: the action (a boxed Action),
    // with its exceptions swallowed; then the running count goes down.
    static void RunAction(std::any action);

    // Background actions started by RunAsync and not yet finished.
    static int32_t RunningCount() { return _numThreads.load(); }
    // How often RunAsync callers have slept waiting for a free slot.
    static int64_t WaitCount() { return _waits.load(); }

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    static void Initialize();
    static void ReportFailure(std::exception_ptr error);
    void Drain();

    std::mutex _actionsLock;
    std::vector<Action> _actions;
    std::vector<Action> _currentActions;  // main thread only

    static std::atomic<Loom*> _current;
    static std::atomic<bool> _initialized;
    static std::atomic<int32_t> _numThreads;
    static std::atomic<int64_t> _waits;
};

}  // namespace MobileApp

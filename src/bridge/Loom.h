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
//
// Host events (QueueEvent) share the queue and its order with the actions,
// but are queued without allocating: their texts are copied into the
// dispatcher's own buffers, which keep their capacity from frame to frame. A
// steady stream of host events then neither allocates nor makes the main
// thread free what the host threads allocated, which under glibc would take
// the sending threads' arena locks while they send.

#include <any>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

    // One host event; the views are valid while its handler runs.
    struct Event {
        std::optional<std::string_view> key;
        int32_t intValue = 0;
        std::optional<std::string_view> value;
    };
    using EventHandler = void (*)(void* target, const Event& event);
    // Queues handler(target, event) for the main thread like an action (any
    // thread; the same rules before a dispatcher exists). The texts are
    // copied; the target is kept alive until the event has run.
    static void QueueEvent(const std::shared_ptr<void>& target, EventHandler handler,
                           const Event& event);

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
    // An action, or (action empty) an event whose texts are in the batch's buffer.
    struct Entry {
        Action action;
        EventHandler handler = nullptr;
        void* target = nullptr;
        uint32_t keyBegin = 0, keyLength = kNone, valueBegin = 0, valueLength = kNone;
        int32_t intValue = 0;
    };
    static constexpr uint32_t kNone = UINT32_MAX;  // a null text
    // What one drain runs: entries in queueing order, the events' texts, and
    // the events' targets (each run of one target held once).
    struct Batch {
        std::vector<Entry> entries;
        std::string texts;
        std::vector<std::shared_ptr<void>> targets;
        void Clear();
        void AddEvent(const std::shared_ptr<void>& target, EventHandler handler, const Event& e);
        // Moves entry `index` of `from` here (its texts copied).
        void Append(Batch& from, size_t index);
        Event EventOf(const Entry& entry) const;
        void Run(size_t index) const;
    };

    static void Initialize();
    static void ReportFailure(std::exception_ptr error);
    // Runs add(batch) under the current dispatcher's lock; false when there
    // is none (add has not run).
    template <typename Add>
    static bool AddToCurrent(Add&& add);
    // Hands add to the engine, which makes the dispatcher on the main thread
    // and runs it there; dropped without a running engine, and
    // on the main thread (which would have made the dispatcher already).
    template <typename Add>
    static void AddLater(Add add);
    void Drain();

    std::mutex _actionsLock;
    Batch _actions;
    Batch _currentActions;  // main thread only

    static std::atomic<Loom*> _current;
    static std::atomic<bool> _initialized;
    static std::atomic<int32_t> _numThreads;
    static std::atomic<int64_t> _waits;
};

}  // namespace MobileApp

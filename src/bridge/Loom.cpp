#include "bridge/Loom.h"

#include <chrono>
#include <iterator>

#include "platform/engine/Engine.h"
#include "platform/threads/WorkerPool.h"

namespace MobileApp {

using manna::engine::Engine;

std::atomic<Loom*> Loom::_current{nullptr};
std::atomic<bool> Loom::_initialized{false};
std::atomic<int32_t> Loom::_numThreads{0};
std::atomic<int64_t> Loom::_waits{0};

namespace {
// Held while a queueing thread uses the current dispatcher and while a
// dispatcher comes or goes, so a host thread never queues into a component
// that the engine is destroying. Drains do not take it.
std::mutex g_currentMutex;
}  // namespace

namespace {

// A pool of its own, so that CMaxThreads actions can truly run at once on any
// machine. Never destroyed: blocked actions must not hold up process exit.
manna::threads::WorkerPool& Pool() {
    static auto& pool = *new manna::threads::WorkerPool(Loom::CMaxThreads);
    return pool;
}

// A dispatcher placed in a scene template becomes current without initialisation.
const bool kRegistered = [] {
    manna::engine::ComponentTypes::Instance().Register<Loom>("Loom");
    return true;
}();

}  // namespace

void Loom::Initialize() {
    if (_initialized.load())
        return;
    Engine* engine = Engine::Current();
    if (!engine || !engine->isPlaying() || !engine->IsMainThread())
        return;
    _initialized.store(true);
    auto* object = engine->CreateObject("Loom");
    engine->DontDestroyOnLoad(object);
    object->AddComponent<Loom>();
}

Loom* Loom::Current() {
    Initialize();
    return _current.load();
}

void Loom::QueueOnMainThread(Action action) {
    Initialize();
    std::unique_lock current(g_currentMutex);
    Loom* loom = _current.load();
    if (!loom) {
        current.unlock();
        Engine::PostUnlessMainThread([action = std::move(action)]() mutable {
            if (Loom* made = Current()) {
                std::lock_guard lock(made->_actionsLock);
                made->_actions.push_back(std::move(action));
            }
        });
        return;
    }
    std::lock_guard lock(loom->_actionsLock);
    loom->_actions.push_back(std::move(action));
}

std::thread* Loom::RunAsync(Action action) {
    Initialize();  // so that the background action can queue back
    for (;;) {
        int32_t running = _numThreads.load();
        // Test and increment as one step: at most CMaxThreads ever run.
        if (running < CMaxThreads && _numThreads.compare_exchange_weak(running, running + 1))
            break;
        if (running >= CMaxThreads) {
            _waits.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    Pool().Submit(
        [action = std::move(action)]() mutable { RunAction(std::any(std::move(action))); });
    return nullptr;
}

void Loom::RunAction(std::any action) {
    try {
        if (auto* fn = std::any_cast<Action>(&action); fn && *fn)
            (*fn)();
    } catch (...) {
        // Background failures are the action's own business.
    }
    _numThreads.fetch_sub(1);
}

void Loom::Awake() {
    std::lock_guard current(g_currentMutex);
    _current.store(this);
    _initialized.store(true);
}

void Loom::OnDestroy() {
    // The engine is going away (or the object was destroyed by hand): a later
    // first use makes a fresh dispatcher instead of queueing into this one.
    std::lock_guard current(g_currentMutex);
    Loom* self = this;
    if (_current.compare_exchange_strong(self, nullptr))
        _initialized.store(false);
}

void Loom::Update() {
    Drain();
}

void Loom::ReportFailure(std::exception_ptr error) {
    std::string text = "Unknown exception";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    if (Engine* engine = Engine::Current())
        engine->log().Write(manna::engine::LogType::Exception, text,
                            manna::engine::CaptureStackTrace());
}

void Loom::Drain() {
    {
        std::lock_guard lock(_actionsLock);
        _currentActions.clear();
        std::swap(_currentActions, _actions);  // both buffers keep their capacity
    }
    size_t i = 0;
    try {
        for (; i < _currentActions.size(); ++i)
            _currentActions[i]();
    } catch (...) {
        // The failing action leaves the drain and is reported as the engine
        // reports a failing component; the rest of its batch runs next frame,
        // ahead of what was queued since.
        {
            std::lock_guard lock(_actionsLock);
            _actions.insert(_actions.begin(),
                            std::make_move_iterator(_currentActions.begin() + i + 1),
                            std::make_move_iterator(_currentActions.end()));
        }
        _currentActions.clear();
        ReportFailure(std::current_exception());
        return;
    }
    _currentActions.clear();
}

}  // namespace MobileApp

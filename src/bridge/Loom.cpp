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
    Engine* engine = Engine::CurrentOnThisThread();
    if (!engine || !engine->isPlaying())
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

template <typename Add>
bool Loom::AddToCurrent(Add&& add) {
    Initialize();
    std::lock_guard current(g_currentMutex);
    Loom* loom = _current.load();
    if (!loom)
        return false;
    std::lock_guard lock(loom->_actionsLock);
    add(loom->_actions);
    return true;
}

template <typename Add>
void Loom::AddLater(Add add) {
    Engine::PostUnlessMainThread([add = std::move(add)]() mutable {
        if (Loom* made = Current()) {
            std::lock_guard lock(made->_actionsLock);
            add(made->_actions);
        }
    });
}

void Loom::QueueOnMainThread(Action action) {
    if (!AddToCurrent([&](Batch& batch) { batch.entries.push_back({std::move(action)}); }))
        AddLater([action = std::move(action)](Batch& batch) mutable {
            batch.entries.push_back({std::move(action)});
        });
}

void Loom::QueueEvent(const std::shared_ptr<void>& target, EventHandler handler,
                      const Event& event) {
    if (AddToCurrent([&](Batch& batch) { batch.AddEvent(target, handler, event); }))
        return;
    // Before the first dispatcher: the texts travel with the posted work.
    const auto own = [](const std::optional<std::string_view>& text) {
        return text ? std::optional<std::string>(*text) : std::nullopt;
    };
    AddLater([target, handler, key = own(event.key), intValue = event.intValue,
              value = own(event.value)](Batch& batch) {
        batch.AddEvent(target, handler, {key, intValue, value});
    });
}

void Loom::Batch::AddEvent(const std::shared_ptr<void>& target, EventHandler handler,
                           const Event& e) {
    Entry entry;
    entry.handler = handler;
    entry.target = target.get();
    entry.intValue = e.intValue;
    const auto append = [&](const std::optional<std::string_view>& text, uint32_t& begin,
                            uint32_t& length) {
        if (!text)
            return;
        begin = static_cast<uint32_t>(texts.size());
        length = static_cast<uint32_t>(text->size());
        texts.append(*text);
    };
    append(e.key, entry.keyBegin, entry.keyLength);
    append(e.value, entry.valueBegin, entry.valueLength);
    entries.push_back(std::move(entry));
    if (targets.empty() || targets.back().get() != target.get())
        targets.push_back(target);
}

Loom::Event Loom::Batch::EventOf(const Entry& entry) const {
    const auto text = [&](uint32_t begin, uint32_t length) -> std::optional<std::string_view> {
        if (length == kNone)
            return std::nullopt;
        return std::string_view(texts.data() + begin, length);
    };
    return {text(entry.keyBegin, entry.keyLength), entry.intValue,
            text(entry.valueBegin, entry.valueLength)};
}

void Loom::Batch::Run(size_t index) const {
    const Entry& entry = entries[index];
    if (entry.handler)
        entry.handler(entry.target, EventOf(entry));
    else
        entry.action();
}

void Loom::Batch::Append(Batch& from, size_t index) {
    Entry& entry = from.entries[index];
    if (!entry.handler) {
        entries.push_back({std::move(entry.action)});
        return;
    }
    // Its target is among from's: hold it here too.
    std::shared_ptr<void> target;
    for (const auto& t : from.targets)
        if (t.get() == entry.target)
            target = t;
    AddEvent(target, entry.handler, from.EventOf(entry));
}

void Loom::Batch::Clear() {
    entries.clear();  // every buffer keeps its capacity
    texts.clear();
    targets.clear();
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
        _currentActions.Clear();
        std::swap(_currentActions, _actions);
    }
    Batch& batch = _currentActions;
    size_t i = 0;
    try {
        for (; i < batch.entries.size(); ++i)
            batch.Run(i);
    } catch (...) {
        // The failing action leaves the drain and is reported as the engine
        // reports a failing component; the rest of its batch runs next frame,
        // ahead of what was queued since.
        {
            std::lock_guard lock(_actionsLock);
            Batch rest;
            for (size_t k = i + 1; k < batch.entries.size(); ++k)
                rest.Append(batch, k);
            for (size_t k = 0; k < _actions.entries.size(); ++k)
                rest.Append(_actions, k);
            std::swap(_actions, rest);
        }
        _currentActions.Clear();
        ReportFailure(std::current_exception());
        return;
    }
    _currentActions.Clear();
}

}  // namespace MobileApp

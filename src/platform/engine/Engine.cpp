#include "platform/engine/Engine.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "platform/core/UrlText.h"

namespace manna::engine {

namespace {
// Other threads read the current engine under g_currentMutex only.
std::mutex g_currentMutex;
// Atomic because Current and Require load it without the mutex.
std::atomic<Engine*> g_current{nullptr};
// Process-wide, so engines created one after another get different ids.
uint64_t g_nextId = 1;
}  // namespace

const char* ToString(RuntimePlatform platform) {
    switch (platform) {
        case RuntimePlatform::LinuxEditor:
            return "LinuxEditor";
        case RuntimePlatform::LinuxPlayer:
            return "LinuxPlayer";
        case RuntimePlatform::Android:
            return "Android";
        case RuntimePlatform::IPhonePlayer:
            return "IPhonePlayer";
    }
    return "Unknown";
}

Engine::Engine(EngineParams params)
    : params_(std::move(params)),
      id_(g_nextId++),
      mainThread_(std::this_thread::get_id()),
      store_(std::make_unique<KeyValueStore>(params_.keyValueStorePath)),
      application_(
          [this](ApplicationEvent event, bool value) { SendApplicationEvent(event, value); },
          [this](ApplicationEvent event, const char* what) {
              log_.Write(LogType::Exception, std::string("Application ") + ToString(event) +
                                                 " listener failed: " + what);
          }) {
    // Going to the background is when a phone may end the process unasked:
    // what was set, also by those who heard the event, is made durable then,
    // on the store's worker.
    application_.SetAfterBackground([this] { store_->SaveInBackground(); });
    std::lock_guard lock(g_currentMutex);
    g_current = this;
}

Engine::~Engine() {
    // From here on, what platform threads post is dropped.
    mainQueue_->Close();
    // Objects first (their OnDestroy may still use services), then flows.
    for (auto& object : objects_)
        MarkDestroyed(object.get());
    inFrame_ = false;
    RemoveDestroyed();
    scheduler_.Clear();
    std::lock_guard lock(g_currentMutex);
    // A newer engine may have taken the slot since, and it must stay current.
    if (g_current == this)
        g_current = nullptr;
}

Engine* Engine::Current() {
    return g_current.load();
}

Engine& Engine::Require() {
    Engine* engine = g_current.load();
    if (!engine)
        throw std::logic_error("No engine is running");
    return *engine;
}

// Gives null both when no engine runs and when the caller is on a thread other than the engine's
// own. The main thread is the one that constructed the engine.
Engine* Engine::CurrentOnThisThread() {
    std::lock_guard lock(g_currentMutex);
    Engine* engine = g_current.load();
    return engine && engine->IsMainThread() ? engine : nullptr;
}

// A false result means that fn was not queued: either there is no engine, or the caller is already
// on the main thread and can act directly. The lock is held across the post because the destructor
// needs it too, so the engine cannot go away in between.
bool Engine::PostUnlessMainThread(std::function<void()> fn) {
    std::lock_guard lock(g_currentMutex);
    Engine* engine = g_current.load();
    if (!engine || engine->IsMainThread())
        return false;
    engine->mainQueue_->Post(std::move(fn));
    return true;
}

void Engine::Tick(float dt) {
    inFrame_ = true;
    time_.unscaledDeltaTime = dt;
    // Scaled time drives the game: with dt 0.02 and timeScale 0.5, time advances by 0.01 and
    // unscaledTime by 0.02. At timeScale 0, time stands still while frameCount goes on.
    time_.deltaTime = dt * time_.timeScale;
    time_.unscaledTime += dt;
    time_.time += time_.deltaTime;
    time_.frameCount += 1;
    // Must precede the first Pump, so flows resumed in this frame see its time and number.
    scheduler_.SetClock(time_.time, time_.frameCount);

    mainQueue_->Drain();
    scheduler_.Pump();
    RunHooks(FramePhase::Timers);
    RunComponents();
    RunHooks(FramePhase::Animation);
    // Lets work posted by the hooks and components above finish in this frame instead of the next.
    // This happens once: what the second Pump posts stays queued.
    if (!mainQueue_->Empty()) {
        mainQueue_->Drain();
        scheduler_.Pump();
    }
    RemoveDestroyed();
    inFrame_ = false;
}

// Delivers queued work between frames without advancing time or running hooks and components.
// Returns false, having done nothing, when the queue is empty. inFrame_ is set so that a Destroy
// made by this work is held back until RemoveDestroyed below.
bool Engine::RunLateCompletions() {
    if (mainQueue_->Empty())
        return false;
    inFrame_ = true;
    mainQueue_->Drain();
    scheduler_.Pump();
    RemoveDestroyed();
    inFrame_ = false;
    return true;
}

void Engine::RunFor(double seconds, float dt) {
    // The small margin keeps a sum that rounds just short of the target from costing an extra
    // frame. For 1 second at dt 0.25 the loop stops after four ticks; for 0 seconds it runs none.
    // dt must be positive for the loop to end.
    const double end = time_.unscaledTime + seconds - 1e-9;
    while (time_.unscaledTime < end)
        Tick(dt);
}

// The predicate is tested before the first frame, so a condition that already holds costs no tick,
// and again after each one. With maxFrames 0 only the first test is made.
bool Engine::RunUntil(const std::function<bool()>& predicate, int64_t maxFrames, float dt) {
    if (predicate())
        return true;
    for (int64_t i = 0; i < maxFrames; ++i) {
        Tick(dt);
        if (predicate())
            return true;
    }
    return false;
}

int Engine::AddFrameHook(FramePhase phase, std::function<void()> hook) {
    const int id = nextHookId_++;
    hooks_.push_back({id, phase, std::move(hook)});
    return id;
}

void Engine::RemoveFrameHook(int id) {
    // Only empties the entry, so the positions RunHooks is walking don't shift when a hook removes
    // itself or another. The entry is erased at the end of a RunHooks call.
    for (auto& h : hooks_)
        if (h.id == id)
            h.fn = nullptr;
}

void Engine::RunHooks(FramePhase phase) {
    // Size is read anew each round, so a hook added for this phase by a running hook is also run
    // in this pass. Indexing is needed because adding may reallocate the vector.
    for (size_t i = 0; i < hooks_.size(); ++i) {
        if (hooks_[i].phase != phase || !hooks_[i].fn)
            continue;
        auto fn = hooks_[i].fn;  // the hook may add hooks
        // A failing hook is logged; the frame goes on, as for components.
        try {
            fn();
        } catch (const std::exception& e) {
            log_.Write(LogType::Exception, std::string("Frame hook failed: ") + e.what());
        } catch (...) {
            log_.Write(LogType::Exception, "Frame hook failed: unknown error");
        }
    }
    hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [](const Hook& h) { return !h.fn; }),
                 hooks_.end());
}

void Engine::Register(Component* component) {
    components_.push_back(component);
}

void Engine::RunComponents() {
    ForEachActiveComponent([](Component* c) {
        if (!c->started_) {
            // Set before the call, so a Start that throws is not repeated; the component gets
            // Update from the next frame on.
            c->started_ = true;
            c->Start();
            // Start may have destroyed or disabled its own component, which must then not be
            // updated.
            if (c->destroyed_ || !c->enabled_)
                return;
        }
        c->Update();
    });
}

void Engine::ForEachActiveComponent(const std::function<void(Component*)>& hook) {
    // Components added during this pass wait for the next one.
    const size_t count = components_.size();
    for (size_t i = 0; i < count; ++i) {
        Component* c = components_[i];
        if (c->destroyed_ || !c->enabled_ || !c->gameObject_->activeInHierarchy())
            continue;
        // A failing component is logged and skipped; the others go on.
        try {
            hook(c);
        } catch (const std::exception& e) {
            LogComponentError(c, e.what());
        } catch (...) {
            LogComponentError(c, "unknown error");
        }
    }
}

void Engine::LogComponentError(Component* component, const std::string& what) {
    log_.Write(LogType::Exception,
               "Component on '" + component->gameObject_->name() + "' failed: " + what);
}

void Engine::SendApplicationEvent(ApplicationEvent event, bool value) {
    ForEachActiveComponent([event, value](Component* c) {
        if (event == ApplicationEvent::Pause)
            c->OnApplicationPause(value);
        else
            c->OnApplicationFocus(value);
    });
}

SceneObject* Engine::CreateObject(const std::string& name, SceneObject* parent) {
    // The vector holds pointers, so the address returned stays valid when the list grows, until
    // the object is removed.
    objects_.push_back(std::unique_ptr<SceneObject>(new SceneObject(this, name)));
    SceneObject* object = objects_.back().get();
    if (parent)
        object->SetParent(parent);
    return object;
}

// Returns the earliest created match, inactive objects included. An object already marked as
// destroyed is skipped even while it is still stored.
SceneObject* Engine::Find(const std::string& name) const {
    for (const auto& o : objects_)
        if (!o->destroyed_ && o->name_ == name)
            return o.get();
    return nullptr;
}

// Counts live objects only, so the number drops as soon as an object is marked, before its memory
// is freed.
size_t Engine::ObjectCount() const {
    return static_cast<size_t>(std::count_if(objects_.begin(), objects_.end(),
                                             [](const auto& o) { return !o->destroyed_; }));
}

// Flags the object, its components and its whole subtree without calling any hook or freeing
// anything. A second call on the same object does nothing, so destroying it twice is harmless.
void Engine::MarkDestroyed(SceneObject* object) {
    if (object->destroyed_)
        return;
    object->destroyed_ = true;
    for (auto& c : object->components_)
        c->destroyed_ = true;
    for (auto* child : object->children_)
        MarkDestroyed(child);
    pendingRemoval_ = true;
}

void Engine::Destroy(SceneObject* object) {
    if (!object)
        return;
    MarkDestroyed(object);
    // Within a frame the object stays allocated until the frame's end, so code still running can
    // hold its pointer; outside a frame it is removed right away.
    if (!inFrame_)
        RemoveDestroyed();
}

void Engine::Destroy(Component* component) {
    if (!component || component->destroyed_)
        return;
    // Affects this component alone; its object and the other components stay.
    component->destroyed_ = true;
    pendingRemoval_ = true;
    if (!inFrame_)
        RemoveDestroyed();
}

void Engine::DontDestroyOnLoad(SceneObject* object) {
    SceneObject* root = object;
    // The flag goes on the root because LoadScene looks at roots only, so keeping a child keeps
    // its whole tree.
    while (root->parent_)
        root = root->parent_;
    root->dontDestroyOnLoad_ = true;
}

// Records the name and clears out the old scene; it creates no objects itself. Only roots are
// tested, since marking a root takes its children along.
void Engine::LoadScene(const std::string& name) {
    sceneName_ = name;
    for (auto& o : objects_)
        if (!o->parent_ && !o->dontDestroyOnLoad_)
            MarkDestroyed(o.get());
    if (!inFrame_)
        RemoveDestroyed();
}

void Engine::RemoveDestroyed() {
    // An OnDestroy that destroys more objects lands here again; the loop below
    // picks those up, so the nested call must not free what is being walked.
    if (removing_)
        return;
    removing_ = true;
    while (pendingRemoval_) {
        pendingRemoval_ = false;
        // Hooks first, while every object is still reachable.
        std::vector<Component*> dying;
        for (auto* c : components_)
            if (c->destroyed_)
                dying.push_back(c);
        components_.erase(std::remove_if(components_.begin(), components_.end(),
                                         [](Component* c) { return c->destroyed_; }),
                          components_.end());
        for (auto* c : dying) {
            // OnDisable pairs with having been active, so a component that is disabled or on an
            // inactive object goes straight to OnDestroy.
            if (c->enabled_ && c->gameObject_->activeInHierarchy())
                c->OnDisable();
            c->OnDestroy();
        }
        // Then free components and objects.
        for (auto& o : objects_) {
            auto& list = o->components_;
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [](const auto& c) { return c->destroyed_; }),
                       list.end());
        }
        for (auto& o : objects_) {
            if (!o->destroyed_)
                continue;
            // Unlinks the object from a parent that survives, which would otherwise keep a
            // dangling child pointer. A parent that is going too needs no update. This is a
            // separate pass before the erase because it reads parent_, which must still be
            // allocated.
            if (o->parent_ && !o->parent_->destroyed_) {
                auto& siblings = o->parent_->children_;
                siblings.erase(std::remove(siblings.begin(), siblings.end(), o.get()),
                               siblings.end());
            }
        }
        objects_.erase(std::remove_if(objects_.begin(), objects_.end(),
                                      [](const auto& o) { return o->destroyed_; }),
                       objects_.end());
    }
    removing_ = false;
}

// Builds an object tree from JSON, recursing for children. For example, {"name": "A", "position":
// [3, 4]} gives an active object "A" at x 3, y 4, with its scale untouched. A missing name becomes
// "Object", and an array with fewer than two numbers throws.
SceneObject* Engine::Instantiate(const nlohmann::json& description, SceneObject* parent) {
    if (!description.is_object())
        throw std::invalid_argument("Scene template must be a JSON object");
    SceneObject* object = CreateObject(description.value("name", std::string("Object")), parent);
    object->active_ = description.value("active", true);
    if (description.contains("position")) {
        const auto& p = description["position"];
        object->transform_.x = p.at(0).get<float>();
        object->transform_.y = p.at(1).get<float>();
    }
    if (description.contains("scale")) {
        const auto& s = description["scale"];
        object->transform_.scaleX = s.at(0).get<float>();
        object->transform_.scaleY = s.at(1).get<float>();
    }
    // Children come before this object's components, so a component finds the subtree in place
    // when it is attached.
    if (description.contains("children"))
        for (const auto& child : description["children"])
            Instantiate(child, object);
    if (description.contains("components")) {
        for (const auto& componentDescription : description["components"]) {
            const auto type = componentDescription.at("type").get<std::string>();
            auto component = ComponentTypes::Instance().Create(type);
            if (!component)
                throw std::invalid_argument("Unknown component type '" + type +
                                            "' in scene template");
            // Configured before being attached, so the template values are set by the time the
            // component joins the object.
            component->Configure(componentDescription);
            object->Attach(std::move(component));
        }
    }
    return object;
}

// Only stores the new size; nothing is notified, so code that kept the old values must read them
// again.
void Engine::SetScreenSize(int32_t width, int32_t height) {
    params_.screenWidth = width;
    params_.screenHeight = height;
}

void Engine::OpenURL(const std::string& url) {
    openedUrls_.push_back(url);
    log_.Write(LogType::Log, "Open URL: " + core::RedactUrl(url));
}

}  // namespace manna::engine

#pragma once
// The engine: the scene, the frame loop and its time, and the services a
// running player offers (screen, built-in resources, key-value store, log,
// reachability, platform). One engine is current at a time (Engine::Current);
// a test builds a fresh one and steps frames by hand. Main thread only, except
// Post and Log, which any thread may call.
//
// One frame (Tick):
//   1. time advances (scaled delta = dt * time scale)
//   2. completions posted by platform threads run
//   3. the task scheduler resumes what became ready
//   4. frame hooks of the Timers phase (one-shot timers)
//   5. components: Start for new ones, then Update, in creation order
//   6. frame hooks of the Animation phase (tweens, skeletons)
//   7. completions posted since step 2 run, and the scheduler resumes what
//      they made ready: a result that arrives while the frame runs is
//      delivered in that frame, not a frame later
//   8. objects and components destroyed during the frame are removed
// Between two frames the real-time runner hands completions that arrive to
// RunLateCompletions as they come, as part of the frame that just ran (steps
// 7 and 8 again, with that frame's time): an answer that lands just after a
// frame ends does not wait for the next one to begin.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/TypeRegistry.h"
#include "platform/engine/ApplicationEvents.h"
#include "platform/engine/Clock.h"
#include "platform/engine/Component.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/FrameTime.h"
#include "platform/engine/KeyValueStore.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/SceneObject.h"
#include "platform/tasks/Scheduler.h"

namespace manna::engine {

enum class NetworkReachability : int32_t {
    NotReachable = 0,
    ReachableViaCarrierDataNetwork = 1,
    ReachableViaLocalAreaNetwork = 2,
};

// The running platform, with the player's values.
enum class RuntimePlatform : int32_t {
    LinuxEditor = 16,
    LinuxPlayer = 13,
    Android = 11,
    IPhonePlayer = 8,
};
const char* ToString(RuntimePlatform platform);

enum class FramePhase { Timers, Animation };

struct EngineParams {
    int32_t screenWidth = 1080;
    int32_t screenHeight = 1920;
    std::string resourcesFolder;    // built-in resources on disk
    std::string keyValueStorePath;  // empty: in memory
    NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    RuntimePlatform platform = RuntimePlatform::Android;
    bool isPlaying = true;  // false for editor tooling
};

class Engine {
public:
    explicit Engine(EngineParams params = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine that is running; null when none.
    static Engine* Current();
    static Engine& Require();
    // Unique per engine made in this process (an address can be reused).
    uint64_t id() const { return id_; }

    // --- frame loop ---
    void Tick(float dt);
    void Step(float dt) { Tick(dt); }
    // Ticks frames of dt until `seconds` of unscaled time have passed.
    void RunFor(double seconds, float dt = 1.0f / 60.0f);
    // Ticks frames until the predicate holds (checked after each frame) or the
    // frame limit is hit; returns whether it held.
    bool RunUntil(const std::function<bool()>& predicate, int64_t maxFrames = 100000,
                  float dt = 1.0f / 60.0f);
    // Between frames: runs the completions queued since the frame ended and
    // what they make ready, then removes what they destroyed; false when
    // nothing was queued.
    bool RunLateCompletions();
    const FrameTime& time() const { return time_; }
    float timeScale() const { return time_.timeScale; }
    void SetTimeScale(float scale) { time_.timeScale = scale; }
    bool InFrame() const { return inFrame_; }
    // The date and time dated things are compared with; main thread. The
    // clock set must outlive its use (tests own theirs).
    const UtcClock& utcClock() const { return *utcClock_; }
    void SetUtcClock(const UtcClock* clock) { utcClock_ = clock ? clock : &systemUtcClock_; }

    // Runs at the given phase of every frame, in registration order.
    // Returns an id for RemoveFrameHook.
    int AddFrameHook(FramePhase phase, std::function<void()> hook);
    void RemoveFrameHook(int id);

    // --- threads ---
    void Post(std::function<void()> fn) { mainQueue_->Post(std::move(fn)); }
    // For platform threads to hold instead of the engine: posts to a closed
    // queue are dropped once the engine is being destroyed.
    std::shared_ptr<MainThreadQueue> mainQueue() const { return mainQueue_; }
    // Any thread: posts fn to the current engine's main thread and answers
    // true, unless the caller is that main thread or no engine exists (false,
    // nothing posted). While the engine is being destroyed fn is dropped.
    static bool PostUnlessMainThread(std::function<void()> fn);
    // Any thread: the current engine when the caller is its main thread,
    // otherwise null (without touching an engine another thread destroys).
    static Engine* CurrentOnThisThread();
    bool IsMainThread() const { return std::this_thread::get_id() == mainThread_; }
    tasks::Scheduler& scheduler() { return scheduler_; }

    // --- scene ---
    SceneObject* CreateObject(const std::string& name, SceneObject* parent = nullptr);
    // The first live root-or-child object with that name, in creation order.
    SceneObject* Find(const std::string& name) const;
    // Marks the object, its children and their components destroyed; they are
    // removed (OnDestroy) at the end of the frame, or at once outside a frame.
    void Destroy(SceneObject* object);
    void Destroy(Component* component);
    void DontDestroyOnLoad(SceneObject* object);
    // Changes scene: destroys every object that is not marked to survive.
    void LoadScene(const std::string& name = "Main");
    const std::string& sceneName() const { return sceneName_; }
    size_t ObjectCount() const;
    // Builds an object tree from a template description:
    // {"name": "...", "active": true, "position": [x, y], "scale": [x, y],
    //  "components": [{"type": "...", ...properties}], "children": [...]}.
    // Component types come from the component registry; an unknown type is an
    // error naming it.
    SceneObject* Instantiate(const nlohmann::json& description, SceneObject* parent = nullptr);

    // --- background and foreground (pause and focus events) ---
    ApplicationEvents& application() { return application_; }

    // --- services ---
    EngineLog& log() { return log_; }
    KeyValueStore& keyValueStore() { return *store_; }
    int32_t screenWidth() const { return params_.screenWidth; }
    int32_t screenHeight() const { return params_.screenHeight; }
    void SetScreenSize(int32_t width, int32_t height);
    const std::string& resourcesFolder() const { return params_.resourcesFolder; }
    NetworkReachability internetReachability() const { return params_.reachability; }
    void SetInternetReachability(NetworkReachability value) { params_.reachability = value; }
    RuntimePlatform platform() const { return params_.platform; }
    bool isPlaying() const { return params_.isPlaying; }
    // Opening a URL on desktop is recorded and logged; a device opens it.
    void OpenURL(const std::string& url);
    const std::vector<std::string>& openedUrls() const { return openedUrls_; }

private:
    friend class SceneObject;
    friend class Component;
    void Register(Component* component);
    void RunComponents();
    // Runs the hook on each live, enabled component in creation order.
    void ForEachActiveComponent(const std::function<void(Component*)>& hook);
    void LogComponentError(Component* component, const std::string& what);
    void SendApplicationEvent(ApplicationEvent event, bool value);
    void RemoveDestroyed();
    void MarkDestroyed(SceneObject* object);
    void RunHooks(FramePhase phase);

    EngineParams params_;
    uint64_t id_;
    FrameTime time_;
    SystemUtcClock systemUtcClock_;
    const UtcClock* utcClock_ = &systemUtcClock_;
    bool inFrame_ = false;
    std::thread::id mainThread_;
    std::shared_ptr<MainThreadQueue> mainQueue_ = std::make_shared<MainThreadQueue>();
    tasks::Scheduler scheduler_;
    EngineLog log_;
    std::unique_ptr<KeyValueStore> store_;
    std::string sceneName_ = "Main";
    std::vector<std::unique_ptr<SceneObject>> objects_;  // creation order
    std::vector<Component*> components_;                 // creation order
    bool pendingRemoval_ = false;
    bool removing_ = false;
    struct Hook {
        int id;
        FramePhase phase;
        std::function<void()> fn;
    };
    std::vector<Hook> hooks_;
    int nextHookId_ = 1;
    std::vector<std::string> openedUrls_;
    ApplicationEvents application_;
};

using ComponentTypes = core::TypeRegistry<Component>;

}  // namespace manna::engine

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/RealTimeRunner.h"
#include "platform/tasks/Completion.h"
#include "support/LogCapture.h"

using namespace manna;

namespace {

// Records every hook it receives, with the frame it came in.
struct Recorder : engine::Component {
    std::vector<std::string>* log;
    std::string name;
    Recorder(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    void Note(const char* hook) {
        const auto* e = engine::Engine::Current();
        log->push_back(name + "." + hook + "@" + std::to_string(e ? e->time().frameCount : -1));
    }
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
};

// Adds a second component from its first update.
struct Spawner : engine::Component {
    std::vector<std::string>* log;
    explicit Spawner(std::vector<std::string>* l) : log(l) {}
    void Update() override {
        if (spawned)
            return;
        spawned = true;
        gameObject()->engine().CreateObject("late")->AddComponent<Recorder>(log, "late");
    }
    bool spawned = false;
};

}  // namespace

// Hooks must come in the engine's documented order: creation and first
// enable at once, start before the first update, destroy at the end of the
// frame; a component added during an update starts in the next frame.
TEST(Engine, ComponentHooksRunInOrder) {
    std::vector<std::string> log;
    engine::Engine engine;
    auto* object = engine.CreateObject("a");
    object->AddComponent<Recorder>(&log, "a");
    object->AddComponent<Spawner>(&log);
    EXPECT_EQ(log, (std::vector<std::string>{"a.Awake@0", "a.OnEnable@0"}));

    engine.Step(0.1f);
    engine.Step(0.1f);
    engine.Destroy(object);  // outside a frame: removed at once
    EXPECT_EQ(log, (std::vector<std::string>{"a.Awake@0", "a.OnEnable@0", "a.Start@1", "a.Update@1",
                                             "late.Awake@1", "late.OnEnable@1", "a.Update@2",
                                             "late.Start@2", "late.Update@2", "a.OnDisable@2",
                                             "a.OnDestroy@2"}));
    EXPECT_EQ(engine.Find("a"), nullptr);
    EXPECT_NE(engine.Find("late"), nullptr);
}

// An object destroyed during a frame stays reachable until the frame ends and
// is gone (OnDestroy called once) after it.
TEST(Engine, DestroyInsideFrameTakesEffectAtFrameEnd) {
    std::vector<std::string> log;
    engine::Engine engine;
    auto* victim = engine.CreateObject("victim");
    victim->AddComponent<Recorder>(&log, "v");
    struct Killer : engine::Component {
        engine::SceneObject* target;
        bool seenAfterDestroy = false;
        explicit Killer(engine::SceneObject* t) : target(t) {}
        void Update() override {
            if (!target)
                return;
            gameObject()->engine().Destroy(target);
            seenAfterDestroy = target->IsDestroyed() && target->name() == "victim";
            target = nullptr;
        }
    };
    auto* killer = engine.CreateObject("killer")->AddComponent<Killer>(victim);
    engine.Step(0.1f);
    EXPECT_TRUE(killer->seenAfterDestroy);
    EXPECT_EQ(engine.Find("victim"), nullptr);
    EXPECT_EQ(std::count(log.begin(), log.end(), "v.OnDestroy@1"), 1);
    engine.Step(0.1f);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](auto& l) { return l.find("OnDestroy") != std::string::npos; }),
              1);
}

// A scene change must destroy every object not marked to survive, with its
// children, and keep marked objects and their children.
TEST(Engine, SceneChangeKeepsOnlySurvivors) {
    engine::Engine engine;
    auto* keep = engine.CreateObject("keep");
    engine.CreateObject("keepChild", keep);
    auto* drop = engine.CreateObject("drop");
    engine.CreateObject("dropChild", drop);
    engine.DontDestroyOnLoad(keep);
    engine.LoadScene("Next");
    EXPECT_NE(engine.Find("keep"), nullptr);
    EXPECT_NE(engine.Find("keepChild"), nullptr);
    EXPECT_EQ(engine.Find("drop"), nullptr);
    EXPECT_EQ(engine.Find("dropChild"), nullptr);
    EXPECT_EQ(engine.ObjectCount(), 2u);
    EXPECT_EQ(engine.sceneName(), "Next");
}

// Scaled delta follows the time scale while unscaled time does not; a frozen
// scale stops scaled time entirely.
TEST(Engine, TimeScaleAffectsOnlyScaledTime) {
    engine::Engine engine;
    engine.Step(0.5f);
    engine.SetTimeScale(0.5f);
    engine.Step(0.5f);
    engine.SetTimeScale(0);
    engine.Step(0.5f);
    const auto& t = engine.time();
    EXPECT_FLOAT_EQ(t.deltaTime, 0.0f);
    EXPECT_FLOAT_EQ(t.unscaledDeltaTime, 0.5f);
    EXPECT_DOUBLE_EQ(t.time, 0.75);
    EXPECT_DOUBLE_EQ(t.unscaledTime, 1.5);
    EXPECT_EQ(t.frameCount, 3);
}

// RunUntil must stop on the first frame the predicate holds, and report a
// predicate that never holds.
TEST(Engine, RunUntilStopsWhenPredicateHolds) {
    engine::Engine engine;
    EXPECT_TRUE(engine.RunUntil([&] { return engine.time().frameCount == 7; }, 100));
    EXPECT_EQ(engine.time().frameCount, 7);
    EXPECT_FALSE(engine.RunUntil([] { return false; }, 5));
    EXPECT_EQ(engine.time().frameCount, 12);
}

// Completions posted from another thread must run on the main thread, inside
// the next frame.
TEST(Engine, PostedWorkRunsInsideTheNextFrame) {
    engine::Engine engine;
    bool ranInFrame = false;
    bool ranOnMain = false;
    std::thread([&] {
        engine.Post([&] {
            ranInFrame = engine.InFrame();
            ranOnMain = engine.IsMainThread();
        });
    }).join();
    EXPECT_FALSE(ranInFrame);
    engine.Step(0.1f);
    EXPECT_TRUE(ranInFrame);
    EXPECT_TRUE(ranOnMain);
}

// A result that arrives while a frame runs (here: a worker that finishes
// during a component's Update) must be delivered, and the flow awaiting it
// resumed, in that same frame rather than a frame later.
TEST(Engine, CompletionArrivingDuringTheFrameIsDeliveredInThatFrame) {
    struct PostsFromAThread : engine::Component {
        tasks::Signal* done = nullptr;
        void Update() override {
            if (!done)
                return;
            auto* engine = engine::Engine::Current();
            std::thread([engine, d = *done] {
                engine->Post([d]() mutable { d.Resolve({}); });
            }).join();
            done = nullptr;
        }
    };
    engine::Engine engine;
    tasks::Signal done;
    int64_t resumedIn = -1;
    engine.scheduler().Spawn([](tasks::Signal s, int64_t& frame) -> tasks::Task<void> {
        co_await s;
        frame = engine::Engine::Current()->time().frameCount;
    }(done, resumedIn));
    engine.CreateObject("worker")->AddComponent<PostsFromAThread>()->done = &done;
    engine.Step(0.1f);
    EXPECT_EQ(resumedIn, 1);
}

// In real time, a result that arrives after a frame's work is done must not
// wait for the next frame to begin: the awaiting flow resumes in the wait
// between the frames, and that work counts to the frame's main-thread time.
TEST(RealTimeRunner, CompletionArrivingBetweenFramesIsDeliveredBeforeTheNextFrame) {
    engine::Engine engine;
    engine::ManualClock clock;
    tasks::Signal done;
    int64_t resumedIn = -1;
    engine.scheduler().Spawn(
        [](tasks::Signal s, int64_t& frame, engine::ManualClock& c) -> tasks::Task<void> {
            co_await s;
            frame = engine::Engine::Current()->time().frameCount;
            c.Advance(0.02);  // its work takes longer than the rest of the frame
        }(done, resumedIn, clock));
    std::thread worker;
    std::vector<double> frameTimes;
    engine::RunLimits limits;
    limits.maxFrames = 2;
    limits.stop = [&] {
        // The first frame is over: the answer comes now.
        if (!worker.joinable())
            worker = std::thread([queue = engine.mainQueue(), done]() mutable {
                queue->Post([done]() mutable { done.Resolve({}); });
            });
        return false;
    };
    limits.onFrame = [&](double seconds) { frameTimes.push_back(seconds); };
    EXPECT_EQ(engine::RunRealTime(engine, limits, clock), 2);
    worker.join();
    EXPECT_EQ(resumedIn, 1);
    ASSERT_EQ(frameTimes.size(), 2u);
    EXPECT_GE(frameTimes[0], 0.02);
}

// The log-message event carries message, stack trace and type, and a handler
// that logs cannot re-raise the event (no feedback loop).
TEST(EngineLog, EventCarriesLineAndHandlersCannotFeedBack) {
    engine::Engine engine;
    manna::testing::LogCapture logged(engine.log());
    std::vector<std::string> seen;
    engine.log().logMessageReceived().Add(
        [&](const std::string& m, const std::string& stack, engine::LogType type) {
            seen.push_back(m + "|" + stack + "|" + engine::ToString(type));
            engine::Engine::Current()->log().Write(engine::LogType::Error, "from handler");
        });
    engine.log().Write(engine::LogType::Warning, "careful", "S");
    EXPECT_EQ(seen, (std::vector<std::string>{"careful|S|Warning"}));
    EXPECT_EQ(logged.Texts(), (std::vector<std::string>{"careful", "from handler"}));
}

// Error lines written without a stack trace get the caller's; other lines none.
TEST(EngineLog, ErrorLinesCarryAStackTrace) {
    engine::Engine engine;
    const manna::testing::LogCapture quiet(engine.log());
    std::string errorStack = "unset", infoStack = "unset";
    engine.log().logMessageReceived().Add(
        [&](const std::string&, const std::string& stack, engine::LogType type) {
            (type == engine::LogType::Error ? errorStack : infoStack) = stack;
        });
    engine.log().Write(engine::LogType::Error, "bad");
    engine.log().Write(engine::LogType::Log, "fine");
    EXPECT_FALSE(errorStack.empty());
    EXPECT_TRUE(infoStack.empty());
}

// A component that destroys another object from its OnDestroy, outside a
// frame, must not leave the engine walking freed components.
TEST(Engine, DestroyFromOnDestroyOutsideFrameIsSafe) {
    struct Owner : engine::Component {
        engine::SceneObject* other = nullptr;
        void OnDestroy() override { gameObject()->engine().Destroy(other); }
    };
    std::vector<std::string> log;
    engine::Engine engine;
    auto* a = engine.CreateObject("a");
    auto* owner = a->AddComponent<Owner>();
    a->AddComponent<Recorder>(&log, "a");
    owner->other = engine.CreateObject("other");
    owner->other->AddComponent<Recorder>(&log, "other");
    engine.LoadScene("Next");
    EXPECT_EQ(engine.ObjectCount(), 0u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "a.OnDestroy@0"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "other.OnDestroy@0"), 1);
}

// A component whose update throws must not stop the frame for the others; the
// failure is logged as an exception naming the object.
TEST(Engine, FailingComponentIsLoggedAndTheFrameGoesOn) {
    struct Throwing : engine::Component {
        void Update() override { throw std::runtime_error("broken"); }
    };
    // The records outlive the engine, whose shutdown still calls the hooks.
    std::vector<std::string> log;
    engine::Engine engine;
    manna::testing::LogCapture logged(engine.log());
    engine.CreateObject("bad")->AddComponent<Throwing>();
    engine.CreateObject("good")->AddComponent<Recorder>(&log, "good");
    engine.Step(0.1f);
    engine.Step(0.1f);
    EXPECT_EQ(logged.Texts(engine::LogType::Exception),
              (std::vector<std::string>{"Component on 'bad' failed: broken",
                                        "Component on 'bad' failed: broken"}));
    EXPECT_EQ(std::count(log.begin(), log.end(), "good.Update@2"), 1);
}

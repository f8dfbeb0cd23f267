#include <gtest/gtest.h>

#include <stdexcept>

#include <any>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/framework/EventBus.h"
#include "platform/framework/Log.h"
#include "platform/framework/ProcedureFsm.h"
#include "platform/framework/Settings.h"
#include "platform/framework/Timers.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace manna;
using framework::ProcedureOwner;

namespace {

std::vector<std::string> g_calls;

struct StateB;
struct StateA : framework::ProcedureState {
    void OnInit(ProcedureOwner&) override { g_calls.push_back("A.Init"); }
    void OnEnter(ProcedureOwner&) override { g_calls.push_back("A.Enter"); }
    void OnUpdate(ProcedureOwner& owner, float, float) override {
        g_calls.push_back("A.Update");
        ChangeState<StateB>(owner);
        g_calls.push_back("A.AfterChange");
    }
    void OnLeave(ProcedureOwner&, bool shutdown) override {
        g_calls.push_back(shutdown ? "A.LeaveShutdown" : "A.Leave");
    }
    void OnDestroy(ProcedureOwner&) override { g_calls.push_back("A.Destroy"); }
};
struct StateB : framework::ProcedureState {
    void OnInit(ProcedureOwner&) override { g_calls.push_back("B.Init"); }
    void OnEnter(ProcedureOwner&) override { g_calls.push_back("B.Enter"); }
    void OnUpdate(ProcedureOwner&, float, float) override { g_calls.push_back("B.Update"); }
    void OnLeave(ProcedureOwner&, bool shutdown) override {
        g_calls.push_back(shutdown ? "B.LeaveShutdown" : "B.Leave");
    }
    void OnDestroy(ProcedureOwner&) override { g_calls.push_back("B.Destroy"); }
};

void RegisterStates();
}  // namespace

namespace Game::Boot {
struct Unlisted : framework::ProcedureState {};
}  // namespace Game::Boot

namespace {

void RegisterStates() {
    framework::ProcedureTypes::Instance().Register<StateA>("Test.A");
    framework::ProcedureTypes::Instance().Register<StateB>("Test.B");
}

}  // namespace

// The machine must init every state once, enter the entrance, update only the
// current state, and change state inside the ChangeState call.
TEST(ProcedureFsm, RunsTheFiveOperationsInOrder) {
    RegisterStates();
    g_calls.clear();
    {
        framework::ProcedureFsm fsm;
        fsm.Initialize({"Test.A", "Test.B"}, "Test.A");
        fsm.Update(0.1f, 0.1f);
        fsm.Update(0.1f, 0.1f);
        EXPECT_EQ(fsm.CurrentName(), "Test.B");
        EXPECT_EQ(fsm.History(), (std::vector<std::string>{"Test.A", "Test.B"}));
    }
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A.Init", "B.Init", "A.Enter", "A.Update",
                                                 "A.Leave", "B.Enter", "A.AfterChange", "B.Update",
                                                 "B.LeaveShutdown", "A.Destroy", "B.Destroy"}));
}

// A configuration naming an unknown type or an entrance outside the list must
// be refused with the name in the message.
TEST(ProcedureFsm, RejectsBadConfigurationNamingIt) {
    RegisterStates();
    framework::ProcedureFsm fsm;
    try {
        fsm.Initialize({"Test.A", "Test.Nope"}, "Test.A");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("Test.Nope"), std::string::npos);
    }
    framework::ProcedureFsm other;
    EXPECT_THROW(other.Initialize({"Test.A"}, "Test.B"), std::invalid_argument);
    // A change to a type outside the list names it as configured, not mangled.
    framework::ProcedureFsm third;
    third.Initialize({"Test.A"}, "Test.A");
    try {
        third.ChangeState(typeid(Game::Boot::Unlisted));
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Procedure 'Game.Boot.Unlisted' is not configured");
    }
}

// Named events reach their handlers in registration order; removal finds the
// handler again; a handler added during a fire waits for the next fire.
TEST(EventBus, NamedEventsKeepOrderAndRemoval) {
    auto& bus = framework::EventBus::Instance();
    bus.Clear();
    std::vector<std::string> seen;
    struct Listener {
        std::vector<std::string>* seen;
        void On(const framework::EventBus::Args& args) {
            seen->push_back("m" + std::any_cast<std::string>(args.at(0)));
        }
    } listener{&seen};
    bus.Subscribe("e", [&](const framework::EventBus::Args& args) {
        seen.push_back("first" + std::any_cast<std::string>(args.at(0)));
        bus.Subscribe("e", [&](const framework::EventBus::Args&) { seen.push_back("late"); });
    });
    bus.Subscribe("e", framework::EventBus::Handler(&listener, &Listener::On));
    bus.Fire("e", {std::string("1")});
    EXPECT_EQ(seen, (std::vector<std::string>{"first1", "m1"}));
    EXPECT_TRUE(bus.Unsubscribe("e", framework::EventBus::Handler(&listener, &Listener::On)));
    seen.clear();
    bus.Fire("unknown");
    bus.Fire("e", {std::string("2")});
    EXPECT_EQ(seen, (std::vector<std::string>{"first2", "late"}));
}

// Id events are grouped by owner: removing an owner drops all of its handlers
// and nobody else's.
TEST(EventBus, IdEventsAreRemovedByOwner) {
    auto& bus = framework::EventBus::Instance();
    bus.Clear();
    int ownerA = 0, ownerB = 0;
    std::vector<std::string> seen;
    bus.AddListener(&ownerA, 1, [&](const framework::EventBus::Args&) { seen.push_back("a1"); });
    bus.AddListener(&ownerA, 2, [&](const framework::EventBus::Args&) { seen.push_back("a2"); });
    bus.AddListener(&ownerB, 1, [&](const framework::EventBus::Args&) { seen.push_back("b1"); });
    bus.Dispatch(1);
    bus.RemoveOwner(&ownerA);
    bus.Dispatch(1);
    bus.Dispatch(2);
    EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b1", "b1"}));
}

// One-shot timers fire once, on the first frame at or past their due time in
// scaled time; a cancelled timer never fires; frozen time holds them.
TEST(Timers, FireOnceAtDueScaledTime) {
    engine::Engine engine;
    auto& timers = framework::Timers::Instance();
    int fired = 0;
    int64_t firedAt = -1;
    timers.AddOnce(0.5, [&] {
        ++fired;
        firedAt = engine.time().frameCount;
    });
    const int32_t cancelled =
        timers.AddOnce(0.2, [&] { ADD_FAILURE() << "cancelled timer fired"; });
    EXPECT_TRUE(timers.Cancel(cancelled));
    engine.SetTimeScale(0);
    engine.RunFor(1.0, 0.1f);
    EXPECT_EQ(fired, 0);
    engine.SetTimeScale(1);
    const int64_t start = engine.time().frameCount;
    engine.RunFor(1.0, 0.1f);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(firedAt, start + 5);
    EXPECT_EQ(timers.PendingCount(), 0u);
}

// Timers must work with every engine a process makes, even one built where a
// previous engine lived.
TEST(Timers, WorkWithASecondEngine) {
    for (int round = 0; round < 3; ++round) {
        engine::Engine engine;
        int fired = 0;
        framework::Timers::Instance().AddOnce(0.1, [&] { ++fired; });
        engine.RunFor(0.3, 0.1f);
        EXPECT_EQ(fired, 1) << "round " << round;
    }
}

// The framework log maps its levels onto the engine's log types and drops
// lines below the minimum level.
TEST(FrameworkLog, LevelsMapOntoEngineLogTypes) {
    engine::Engine engine;
    manna::testing::LogCapture logged(engine.log());
    framework::Log::Debug("d");
    framework::Log::Info("i {}", 1);
    framework::Log::Warning("w");
    framework::Log::Error("e");
    framework::Log::Fatal("f");
    const auto before = framework::Log::MinimumLevel();
    framework::Log::SetMinimumLevel(framework::LogLevel::Warning);
    framework::Log::Info("hidden");
    framework::Log::Warning("shown");
    // Process-wide: the tests run after this one in the same process (the
    // thread sanitizer's run) log at the level they expect.
    framework::Log::SetMinimumLevel(before);
    EXPECT_EQ(logged.Typed(), (std::vector<std::string>{"Log:d", "Log:i 1", "Warning:w", "Error:e",
                                                        "Error:f", "Warning:shown"}));
}

// Every settings fault must say what is wrong and name the key or file.
TEST(Settings, ErrorsNameTheKey) {
    struct Case {
        const char* text;
        const char* key;
        const char* expected;
    } cases[] = {
        {R"({"a": {"b": "x"}})", "a.b", "key 'a.b' must be an integer, found string"},
        {R"({"a": 5000000000})", "a", "key 'a' is out of range"},
        {R"({"a": 18446744073709551615})", "a", "key 'a' is out of range"},
        {R"({"a": [1]})", "a", "key 'a[0]' must be a string, found integer"},
        {R"({})", "a", "key 'a' is missing"},
    };
    for (const auto& c : cases) {
        auto settings = framework::Settings::Parse(c.text, "test.json");
        try {
            if (std::string(c.expected).find("a[0]") != std::string::npos)
                settings.GetStringList(c.key);
            else
                settings.RequireInt(c.key);
            ADD_FAILURE() << c.text;
        } catch (const framework::SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("test.json"), std::string::npos) << e.what();
        }
    }
}

// A missing file, malformed JSON or a top level that is not an object are
// refused with the file's name.
TEST(Settings, BadFilesAreRefused) {
    manna::testing::TempDir dir;
    const auto malformed = dir.Write("bad.json", "{\"a\": ");
    const auto array = dir.Write("array.json", "[1, 2]");
    for (const auto& path : {dir.File("missing.json"), malformed, array}) {
        try {
            framework::Settings::Load(path);
            ADD_FAILURE() << path;
        } catch (const framework::SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

// A folder given as the settings file is named as a folder, not reported as
// malformed JSON.
TEST(Settings, AFolderIsRefusedAsAFolder) {
    manna::testing::TempDir dir;
    try {
        framework::Settings::Load(dir.path().string());
        ADD_FAILURE();
    } catch (const framework::SettingsError& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to read settings '" + dir.path().string() +
                                             "': it is a folder, not a settings file");
    }
}

// Path settings resolve against the settings file's folder; absolute ones stay.
TEST(Settings, PathsResolveAgainstTheFile) {
    auto settings =
        framework::Settings::Parse(R"({"p": "../x/y.db", "q": "/abs"})", "/etc/manna/s.json");
    EXPECT_EQ(settings.GetPath("p", ""), "/etc/x/y.db");
    EXPECT_EQ(settings.GetPath("q", ""), "/abs");
    EXPECT_EQ(settings.GetPath("r", ""), "");
}

// A timer added by a firing timer is due its delay after the firing one was
// due, not after the frame it fired in: chained delays must not each lose up
// to a frame, and one that falls within the frame fires in that frame.
TEST(Timers, ChainedDelaysAddUpExactlyAtAnyFrameRate) {
    for (float dt : {0.001f, 1.0f / 60, 1.0f / 24, 0.5f}) {
        engine::Engine engine;
        auto& timers = framework::Timers::Instance();
        double firedAt = -1;
        timers.AddOnce(1.233, [&] {
            timers.AddOnce(0.233,
                           [&] { timers.AddOnce(0.267, [&] { firedAt = engine.time().time; }); });
        });
        engine.RunFor(3.0, dt);
        // The first frame at or past 1.733.
        EXPECT_GE(firedAt, 1.733 - 1e-6) << dt;
        EXPECT_LT(firedAt, 1.733 + dt - 1e-6) << dt;
    }
}

// A callback that re-adds itself with no delay must not hold the frame: it
// runs once per frame.
TEST(Timers, ZeroDelayChainWaitsForTheNextFrame) {
    engine::Engine engine;
    auto& timers = framework::Timers::Instance();
    int runs = 0;
    std::function<void()> again = [&] {
        ++runs;
        timers.AddOnce(0, again);
    };
    timers.AddOnce(0, again);
    for (int frame = 0; frame < 10; ++frame)
        engine.Step(0.01f);
    EXPECT_EQ(runs, 10);
}

// A throwing timer, frame hook or tween callback is logged as an exception and
// the frame goes on: the other timers, hooks and tweens still run.
TEST(Timers, ThrowingCallbacksAreLoggedAndTheFrameGoesOn) {
    engine::Engine engine;
    manna::testing::LogCapture logged(engine.log());
    auto& timers = framework::Timers::Instance();
    int after = 0;
    timers.AddOnce(0.01, [] { throw std::runtime_error("timer broke"); });
    timers.AddOnce(0.01, [&] { ++after; });
    engine.AddFrameHook(engine::FramePhase::Animation,
                        [] { throw std::runtime_error("hook broke"); });
    engine.AddFrameHook(engine::FramePhase::Animation, [&] { ++after; });
    engine.Step(0.02f);
    EXPECT_EQ(after, 2);
    EXPECT_EQ(logged.Texts(engine::LogType::Exception),
              (std::vector<std::string>{"Timer callback failed: timer broke",
                                        "Frame hook failed: hook broke"}));
}

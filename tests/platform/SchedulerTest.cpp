#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/engine/Engine.h"
#include "platform/tasks/Completion.h"
#include "platform/tasks/Task.h"

using namespace manna;
using manna::tasks::Task;

namespace {

Task<void> WaitHalfSecond(int& resumedAtFrame, engine::Engine& engine) {
    co_await tasks::Delay{0.5};
    resumedAtFrame = static_cast<int>(engine.time().frameCount);
}

Task<int> Answer(tasks::Completion<int> completion) {
    co_return co_await completion;
}

Task<void> AddAnswer(tasks::Completion<int> completion, int& out) {
    out = co_await Answer(completion) + 1;
}

Task<void> Throws() {
    co_await tasks::NextFrame{};
    throw std::runtime_error("boom");
}

}  // namespace

// A delay must resume on the first frame at or after its scaled due time, and
// never while time is frozen. The first cases' frames land exactly on the due
// time (binary fractions add up exactly), the others pass it: 0.1 s frames
// sum to a little over 0.5 s.
TEST(Scheduler, DelayResumesOnFirstFrameAtOrPastDueTime) {
    struct Case {
        float dt;
        float timeScale;
        int expectedFrame;  // -1: never within 100 frames
    } cases[] = {{0.125f, 1.0f, 4},     {0.5f, 1.0f, 1}, {0.25f, 0.5f, 4}, {0.0625f, 2.0f, 4},
                 {0.1f, 1.0f, 5},       {0.2f, 1.0f, 3}, {0.1f, 0.5f, 10}, {0.1f, 0.0f, -1},
                 {1.0f / 60, 1.0f, 30}, {0.3f, 1.0f, 2}};
    for (const auto& c : cases) {
        engine::Engine engine;
        engine.SetTimeScale(c.timeScale);
        int resumed = -1;
        engine.scheduler().Spawn(WaitHalfSecond(resumed, engine));
        for (int i = 0; i < 100 && resumed < 0; ++i)
            engine.Step(c.dt);
        EXPECT_EQ(resumed, c.expectedFrame) << "dt " << c.dt << " scale " << c.timeScale;
    }
}

// Awaited completions must hand their value through nested tasks, resuming in
// the frame they were resolved in.
TEST(Scheduler, CompletionResumesNestedTasksInTheSameFrame) {
    engine::Engine engine;
    tasks::Completion<int> completion;
    int result = 0;
    engine.scheduler().Spawn(AddAnswer(completion, result));
    engine.Step(0.1f);
    EXPECT_EQ(result, 0);
    engine.Post([completion]() mutable { completion.Resolve(41); });
    engine.Step(0.1f);
    EXPECT_EQ(result, 42);
}

// An error escaping a fire-and-forget flow is reported as unhandled and the
// frame goes on.
TEST(Scheduler, EscapingErrorIsReportedAndFrameGoesOn) {
    engine::Engine engine;
    std::string reported;
    engine.scheduler().SetUnhandledHandler([&](const std::string& name, std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            reported = name + ": " + ex.what();
        }
    });
    engine.scheduler().Spawn(Throws(), "failing");
    int after = 0;
    engine.scheduler().Spawn([](int& n) -> Task<void> {
        co_await tasks::NextFrame{};
        n = 1;
    }(after));
    engine.Step(0.1f);
    EXPECT_EQ(reported, "failing: boom");
    EXPECT_EQ(after, 1);
    EXPECT_EQ(engine.scheduler().PendingCount(), 0u);
}

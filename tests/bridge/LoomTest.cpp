// The main-thread dispatcher with producer threads of its own; no JVM, so it
// also runs under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/Loom.h"
#include "platform/engine/Engine.h"
#include "support/LogCapture.h"

using namespace manna;
using MobileApp::Loom;

namespace {

class LoomTest : public ::testing::Test {
protected:
    engine::Engine engine_;
};

}  // namespace

// Actions queued from several threads must all run on the main thread, in the
// order in which they entered the queue.
TEST_F(LoomTest, ActionsFromManyThreadsRunOnMainInQueueOrder) {
    ASSERT_NE(Loom::Current(), nullptr);
    std::mutex orderMutex;
    std::vector<int> queued;  // the order of entry, recorded under the same lock
    std::vector<int> ran;
    std::vector<std::thread> producers;
    for (int t = 0; t < 8; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                std::lock_guard lock(orderMutex);
                const int id = t * 1000 + i;
                queued.push_back(id);
                Loom::QueueOnMainThread([&, id] {
                    EXPECT_TRUE(engine_.IsMainThread());
                    ran.push_back(id);
                });
            }
        });
    // Drains while the producers are still queueing.
    while (ran.size() < 4000) {
        engine_.Step(0.016f);
        std::this_thread::yield();
    }
    for (auto& p : producers)
        p.join();
    engine_.Step(0.016f);
    EXPECT_EQ(ran, queued);
}

// An action queued by a running action must wait for the next frame.
TEST_F(LoomTest, ActionQueuedDuringDrainRunsNextFrame) {
    int frameOfSecond = -1;
    Loom::QueueOnMainThread([&] {
        Loom::QueueOnMainThread(
            [&] { frameOfSecond = static_cast<int>(engine_.time().frameCount); });
    });
    engine_.Step(0.016f);
    EXPECT_EQ(frameOfSecond, -1);
    engine_.Step(0.016f);
    EXPECT_EQ(frameOfSecond, 2);
}

// A raising action leaves the drain and is reported; the rest of its batch
// must not be lost but run in the next frame, ahead of later actions.
TEST_F(LoomTest, RaisingActionKeepsTheRestOfItsBatch) {
    manna::testing::LogCapture logged(engine_.log());
    std::vector<int> ran;
    // The first action queues a later one while its batch still runs, so the
    // rest of the batch has something to stay ahead of.
    Loom::QueueOnMainThread([&] {
        ran.push_back(1);
        Loom::QueueOnMainThread([&] { ran.push_back(4); });
    });
    Loom::QueueOnMainThread([] { throw std::runtime_error("action failed"); });
    Loom::QueueOnMainThread([&] { ran.push_back(3); });
    engine_.Step(0.016f);
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_EQ(logged.Texts(engine::LogType::Exception), std::vector<std::string>{"action failed"});
    Loom::QueueOnMainThread([&] { ran.push_back(5); });
    engine_.Step(0.016f);
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 4, 5}));
}

namespace {

// A host-event target: records each event it receives as "key|int|value",
// with "-" for a null text.
struct EventLog {
    std::vector<std::string>* seen;
    static void Record(void* target, const Loom::Event& e) {
        static_cast<EventLog*>(target)->seen->push_back(std::string(e.key.value_or("-")) + "|" +
                                                        std::to_string(e.intValue) + "|" +
                                                        std::string(e.value.value_or("-")));
    }
};

}  // namespace

// Host events share one order with actions, from many threads at once, and
// arrive with their texts intact (long ones, empty and null ones) while the
// dispatcher drains and reuses its buffers.
TEST_F(LoomTest, EventsAndActionsFromManyThreadsKeepOneOrder) {
    ASSERT_NE(Loom::Current(), nullptr);
    std::vector<std::string> seen;
    auto log = std::make_shared<EventLog>(EventLog{&seen});
    std::mutex orderMutex;
    std::vector<std::string> queued;
    const std::string longText(300, 'x');
    std::vector<std::thread> producers;
    for (int t = 0; t < 8; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i) {
                std::lock_guard lock(orderMutex);
                const int id = t * 1000 + i;
                if (i % 2) {
                    queued.push_back("action|" + std::to_string(id) + "|-");
                    Loom::QueueOnMainThread(
                        [&, id] { seen.push_back("action|" + std::to_string(id) + "|-"); });
                    continue;
                }
                const std::string value = i % 6 == 0 ? longText : i % 6 == 2 ? "" : "v";
                const bool nullKey = i % 10 == 4;
                queued.push_back((nullKey ? "-" : "k" + std::to_string(t)) + "|" +
                                 std::to_string(id) + "|" + (i % 6 == 4 ? "-" : value));
                Loom::QueueEvent(
                    log, &EventLog::Record,
                    {nullKey ? std::nullopt : std::optional<std::string>("k" + std::to_string(t)),
                     id, i % 6 == 4 ? std::nullopt : std::optional<std::string>(value)});
            }
        });
    while (seen.size() < 3200) {
        engine_.Step(0.016f);
        std::this_thread::yield();
    }
    for (auto& p : producers)
        p.join();
    engine_.Step(0.016f);
    EXPECT_EQ(seen, queued);
}

// Events after a raising action are kept for the next frame like actions,
// ahead of later ones, with their texts, and their target stays alive after
// its last other owner let go.
TEST_F(LoomTest, RaisingActionKeepsTheEventsOfItsBatch) {
    const manna::testing::LogCapture quiet(engine_.log());
    std::vector<std::string> seen;
    auto log = std::make_shared<EventLog>(EventLog{&seen});
    std::weak_ptr<EventLog> alive = log;
    const std::string longText(200, 'y');
    Loom::QueueEvent(log, &EventLog::Record, {"first", 1, longText});
    // Queued while the batch runs, before the failure: a later event that
    // the rest of the batch must stay ahead of.
    Loom::QueueOnMainThread([alive] {
        Loom::QueueEvent(alive.lock(), &EventLog::Record, {"later", 4, ""});
    });
    Loom::QueueOnMainThread([] { throw std::runtime_error("action failed"); });
    Loom::QueueEvent(log, &EventLog::Record, {std::nullopt, 2, std::nullopt});
    Loom::QueueEvent(log, &EventLog::Record, {"third", 3, longText + "z"});
    log.reset();
    engine_.Step(0.016f);
    EXPECT_EQ(seen, std::vector<std::string>{"first|1|" + longText});
    ASSERT_FALSE(alive.expired());
    Loom::QueueEvent(alive.lock(), &EventLog::Record, {"last", 5, ""});
    engine_.Step(0.016f);
    EXPECT_EQ(seen, (std::vector<std::string>{"first|1|" + longText, "-|2|-",
                                              "third|3|" + longText + "z", "later|4|", "last|5|"}));
    EXPECT_TRUE(alive.expired());
}

// The ninth RunAsync caller must wait until one of eight running actions ends;
// a raising background action still gives its slot back.
TEST_F(LoomTest, RunAsyncRunsAtMostEightAtOnce) {
    std::latch release(1);
    std::atomic<int> started{0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Loom::RunAsync([&] {
                      started.fetch_add(1);
                      release.wait();
                  }),
                  nullptr);
    while (started.load() < 8)
        std::this_thread::yield();
    EXPECT_EQ(Loom::RunningCount(), 8);

    std::atomic<bool> ninthReturned{false};
    std::atomic<bool> ninthRan{false};
    const int64_t waitsBefore = Loom::WaitCount();
    std::thread ninth([&] {
        Loom::RunAsync([&] { ninthRan = true; });
        ninthReturned = true;
    });
    while (Loom::WaitCount() == waitsBefore)
        std::this_thread::yield();  // the ninth is waiting
    EXPECT_FALSE(ninthReturned.load());
    EXPECT_LE(Loom::RunningCount(), 8);
    release.count_down();
    ninth.join();
    while (Loom::RunningCount() != 0)
        std::this_thread::yield();
    EXPECT_TRUE(ninthRan.load());

    Loom::RunAsync([] { throw std::runtime_error("background"); });
    while (Loom::RunningCount() != 0)
        std::this_thread::yield();
    EXPECT_EQ(Loom::RunningCount(), 0);
}

// Background actions may queue back to the main thread.
TEST_F(LoomTest, BackgroundActionsQueueBackToMain) {
    std::atomic<bool> queued{false};
    bool ranOnMain = false;
    Loom::RunAsync([&] {
        Loom::QueueOnMainThread([&] { ranOnMain = engine_.IsMainThread(); });
        queued = true;
    });
    while (!queued.load())
        std::this_thread::yield();
    engine_.Step(0.016f);
    EXPECT_TRUE(ranOnMain);
}

// Two dispatcher components: the last created is Current, each drains its own
// queue; the dispatcher's object survives scene changes.
TEST_F(LoomTest, LastCreatedComponentIsCurrent) {
    Loom* first = Loom::Current();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->gameObject()->name(), "Loom");
    bool firstRan = false, secondRan = false;
    Loom::QueueOnMainThread([&] { firstRan = true; });
    Loom* second = engine_.CreateObject("Other")->AddComponent<Loom>();
    EXPECT_EQ(Loom::Current(), second);
    Loom::QueueOnMainThread([&] { secondRan = true; });
    engine_.Step(0.016f);
    EXPECT_TRUE(firstRan);
    EXPECT_TRUE(secondRan);
    engine_.LoadScene("Next");
    EXPECT_NE(engine_.Find("Loom"), nullptr);
}

// A host thread that queues before any dispatcher exists must not touch the
// scene off the main thread, and its action must not be lost.
TEST_F(LoomTest, QueueBeforeFirstUseFromAnotherThreadIsKept) {
    bool ran = false;
    std::thread([&] { Loom::QueueOnMainThread([&] { ran = true; }); }).join();
    EXPECT_EQ(engine_.Find("Loom"), nullptr);
    engine_.Step(0.016f);
    EXPECT_TRUE(ran);
    EXPECT_NE(engine_.Find("Loom"), nullptr);
}

// Outside play mode no dispatcher is made and queueing does nothing.
TEST(LoomOutsidePlay, NoDispatcherInEditorTooling) {
    engine::EngineParams params;
    params.isPlaying = false;
    engine::Engine engine(params);
    EXPECT_EQ(Loom::Current(), nullptr);
    bool ran = false;
    Loom::QueueOnMainThread([&] { ran = true; });
    engine.Step(0.016f);
    EXPECT_FALSE(ran);
}

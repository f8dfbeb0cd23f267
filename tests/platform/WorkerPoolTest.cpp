#include "platform/threads/WorkerPool.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <vector>

namespace manna::threads {
namespace {

// Restores the calling thread's affinity when the test ends.
class AffinityScope {
public:
    AffinityScope() { sched_getaffinity(0, sizeof saved_, &saved_); }
    ~AffinityScope() { sched_setaffinity(0, sizeof saved_, &saved_); }
    AffinityScope(const AffinityScope&) = delete;
    AffinityScope& operator=(const AffinityScope&) = delete;

    // Pins the calling thread to the first `count` cores it may run on.
    bool Keep(int count) const {
        cpu_set_t set;
        CPU_ZERO(&set);
        int kept = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && kept < count; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &set);
                ++kept;
            }
        return kept == count && sched_setaffinity(0, sizeof set, &set) == 0;
    }

private:
    cpu_set_t saved_{};
};

// Guards against a default pool sized by the machine's cores: a process held
// to a few of them paid for a thread and a stack per core at start and ran
// more workers than cores; it still has two at least.
TEST(WorkerPool, DefaultSizeIsTheUsableCores) {
    AffinityScope affinity;
    struct Case {
        int cores;
        unsigned threads;
    } cases[] = {{1, 2u}, {2, 2u}, {3, 3u}};
    for (const auto& c : cases) {
        if (!affinity.Keep(c.cores))
            GTEST_SKIP() << "fewer than " << c.cores << " usable cores";
        EXPECT_EQ(WorkerPool::UsableCores(), static_cast<unsigned>(c.cores));
        WorkerPool pool;
        EXPECT_EQ(pool.ThreadCount(), c.threads) << c.cores << " usable cores";
    }
}

// The pool's contract: jobs start in submission order, and the destructor
// runs every queued job before it joins.
TEST(WorkerPool, StartsJobsInOrderAndFinishesThemAllBeforeJoining) {
    std::atomic<int> ran{0};
    std::vector<int> order;
    {
        WorkerPool one(1);
        for (int i = 0; i < 100; ++i)
            one.Submit([&order, i] { order.push_back(i); });
        WorkerPool many(4);
        for (int i = 0; i < 1000; ++i)
            many.Submit([&ran] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 1000);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

}  // namespace
}  // namespace manna::threads

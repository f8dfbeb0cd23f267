#include "platform/threads/WorkerPool.h"

#include <sched.h>

#include <algorithm>

namespace manna::threads {

WorkerPool::WorkerPool(unsigned threadCount) {
    // The cores this process may run on, not the machine's: more threads than
    // those only wait their turn, and each costs its creation and a stack.
    if (threadCount == 0)
        threadCount = std::max(2u, UsableCores());
    threads_.reserve(threadCount);
    for (unsigned i = 0; i < threadCount; ++i)
        threads_.emplace_back([this] { Run(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
}

unsigned WorkerPool::UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return std::max(1, CPU_COUNT(&set));
}

WorkerPool& WorkerPool::Shared() {
    static WorkerPool pool;
    return pool;
}

void WorkerPool::Submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::Run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Waking to an empty queue means stopping_ is set; jobs still queued at shutdown are
            // run first.
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Called outside the lock so other workers and Submit can proceed. A job must not throw:
        // an exception leaving a thread's function ends the process.
        job();
    }
}

}  // namespace manna::threads

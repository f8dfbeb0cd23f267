#pragma once
// A fixed pool of worker threads running submitted jobs in submission order.
// Thread-safe; the destructor finishes queued jobs, then joins.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace manna::threads {

class WorkerPool {
public:
    // 0: one per usable core (UsableCores), at least 2.
    explicit WorkerPool(unsigned threadCount = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The process-wide pool used by the platform's background work.
    static WorkerPool& Shared();

    void Submit(std::function<void()> job);
    unsigned ThreadCount() const { return static_cast<unsigned>(threads_.size()); }
    // The cores this process may run on (its affinity), at least 1.
    static unsigned UsableCores();

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace manna::threads

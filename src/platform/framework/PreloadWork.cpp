#include "platform/framework/PreloadWork.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/framework/Log.h"
#include "platform/threads/WorkerPool.h"

namespace manna::framework {

namespace {

struct Entry {
    std::string name;
    PreloadWork::Job job;
    std::function<bool()> wanted;
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> jobs;
    int running = 0;
    std::condition_variable idle;
};

Registry& TheRegistry() {
    static auto& registry = *new Registry;  // used by static registrations
    return registry;
}

}  // namespace

void PreloadWork::Add(std::string name, Job job, std::function<bool()> wanted) {
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.jobs.push_back({std::move(name), std::move(job), std::move(wanted)});
}

std::shared_ptr<int> PreloadWork::StartOnce() {
    auto* engine = manna::engine::Engine::Current();
    static uint64_t startedFor = 0;
    static std::shared_ptr<int> started;
    if (engine && engine->id() == startedFor && started)
        return started;
    std::vector<Entry> jobs;
    {
        auto& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        jobs = registry.jobs;
    }
    std::erase_if(jobs, [](const Entry& e) { return e.wanted && !e.wanted(); });
    auto pending = std::make_shared<int>(static_cast<int>(jobs.size()));
    if (!engine) {
        *pending = 0;
        return pending;
    }
    startedFor = engine->id();
    started = pending;
    std::weak_ptr<manna::engine::MainThreadQueue> queue = engine->mainQueue();
    auto& registry = TheRegistry();
    {
        std::lock_guard lock(registry.mutex);
        registry.running += static_cast<int>(jobs.size());
    }
    for (auto& entry : jobs) {
        manna::threads::WorkerPool::Shared().Submit(
            [entry = std::move(entry), queue, pending, &registry]() mutable {
                struct Done {
                    Registry& registry;
                    ~Done() {
                        std::lock_guard lock(registry.mutex);
                        if (--registry.running == 0)
                            registry.idle.notify_all();
                    }
                } done{registry};
                MainPart part;
                std::string failure;
                try {
                    part = entry.job();
                } catch (const std::exception& e) {
                    failure = e.what();
                } catch (...) {
                    failure = "unknown error";
                }
                auto main = queue.lock();
                if (!main)
                    return;
                main->Post([name = std::move(entry.name), part = std::move(part),
                            failure = std::move(failure), pending] {
                    --*pending;
                    if (!failure.empty()) {
                        Log::Warning("Preload work '{}' failed: {}; it is done at its first use",
                                     name, failure);
                        return;
                    }
                    if (part)
                        part();
                });
            });
    }
    return pending;
}

void PreloadWork::AwaitWorkers() {
    auto& registry = TheRegistry();
    std::unique_lock lock(registry.mutex);
    registry.idle.wait(lock, [&registry] { return registry.running == 0; });
}

}  // namespace manna::framework

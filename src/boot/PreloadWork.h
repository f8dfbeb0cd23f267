#pragma once
// Work the preload step has done off the main thread while the configs load,
// so that the frame the game starts in does not do it: a layer registers a
// job (a static registration, before the step enters); each time the step
// enters, each job runs on the shared worker pool and gives back what the
// main thread then does with its result (may be empty). The step moves on
// once every job's main-thread part has run. A job that raises is logged and
// counts as done: what it prepared is then done at its first use instead.

#include <functional>
#include <memory>
#include <string>

namespace GameMain::Procedure {

class PreloadWork {
public:
    PreloadWork() = delete;
    using MainPart = std::function<void()>;
    using Job = std::function<MainPart()>;

    // wanted, when given, is asked on the main thread as the step enters:
    // false skips the job that time (what it would prepare is not there).
    static void Add(std::string name, Job job, std::function<bool()> wanted = {});

    // Starts every job; the counter goes to zero once all are done. Main
    // thread; the counter is read and written there only.
    static std::shared_ptr<int> StartAll();
    // Waits until no job runs on the pool any more (their main-thread parts
    // may still be queued): the boot calls it before it destroys the engine
    // and its resources, which running jobs read.
    static void AwaitWorkers();
};

}  // namespace GameMain::Procedure

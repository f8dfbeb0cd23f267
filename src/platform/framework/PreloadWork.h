#pragma once
// Work the boot has done off the main thread before the game starts, so that
// the frame the game starts in does not do it: a layer registers a job (a
// static registration, before the boot). The first of the preload step and
// the code-loading step to enter (a boot that downloads goes straight to
// code loading) starts the jobs, once per engine; each runs on the shared
// worker pool, while the configs or the code load, and gives back what the
// main thread then does with its result (may be empty). Each of the two steps
// moves on only once every job's main-thread part has run. A job that raises
// is logged and counts as done: what it prepared is done at its first use.

#include <functional>
#include <memory>
#include <string>

namespace manna::framework {

class PreloadWork {
public:
    PreloadWork() = delete;
    using MainPart = std::function<void()>;
    using Job = std::function<MainPart()>;

    // wanted, when given, is asked on the main thread as the step enters:
    // false skips the job that time (what it would prepare is not there).
    static void Add(std::string name, Job job, std::function<bool()> wanted = {});

    // Starts every job unless this engine started them already; the counter
    // goes to zero once all are done. Main thread; the counter is read and
    // written there only.
    static std::shared_ptr<int> StartOnce();
    // Waits until no job runs on the pool any more (their main-thread parts
    // may still be queued): the boot calls it before it destroys the engine
    // and its resources, which running jobs read.
    static void AwaitWorkers();
};

}  // namespace manna::framework

#include "bridge/HostWarmUp.h"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/AndroidAppBase.h"
#include "platform/java/JavaClass.h"
#include "platform/java/JavaProxy.h"

namespace MobileApp {

namespace {

using manna::java::JavaClass;
using manna::java::JavaObject;

struct Worker {
    std::mutex mutex;
    std::thread thread;
    bool started = false;
    std::vector<HostWarmUp::ClassNamer> namers;
};

// Never destroyed: a process may end while the worker runs (a boot that
// fails at once), and a joinable thread must not be destroyed.
Worker& TheWorker() {
    static auto& worker = *new Worker;
    return worker;
}

// Each class on its own: one that fails leaves the others prepared. What
// fails is reported where the class is first used.
void PrepareNamed(const JavaObject& activity, const std::vector<HostWarmUp::ClassNamer>& namers) {
    for (const auto& namer : namers) {
        try {
            if (const auto name = namer(activity))
                JavaClass::Prepare(*name);
        } catch (const std::exception&) {
        }
    }
}

void WarmUp(const std::string& playerClass, const std::vector<HostWarmUp::ClassNamer>& namers) {
    try {
        const JavaObject activity =
            JavaClass::Find(playerClass).GetStatic<JavaObject>("currentActivity");
        if (!activity)
            return;
        const AndroidAppBase::Descriptor d = AndroidAppBase::ParseDescriptor(activity.ToString());
        if (d.bridgeClass && d.bridgeInstance)
            AndroidAppBase::PrepareBridgeCalls(
                JavaClass::Find(*d.bridgeClass).GetStatic<JavaObject>(*d.bridgeInstance), d.bridge);
        if (d.laneClass)
            manna::java::JavaProxy::Prepare(*d.laneClass);
        // The game's first frame calls the activity too (its launch intent).
        JavaClass::Prepare(activity.ClassName());
        PrepareNamed(activity, namers);
    } catch (const std::exception&) {
        // Init does the same on the main thread and reports what fails there.
    }
}

}  // namespace

void HostWarmUp::AlsoPrepare(ClassNamer namer) {
    Worker& worker = TheWorker();
    std::lock_guard lock(worker.mutex);
    worker.namers.push_back(std::move(namer));
}

void HostWarmUp::Start(const std::string& playerClass) {
    Worker& worker = TheWorker();
    std::lock_guard lock(worker.mutex);
    if (worker.started)
        return;
    worker.started = true;
    worker.thread = std::thread(WarmUp, playerClass, worker.namers);
}

void HostWarmUp::Await() {
    Worker& worker = TheWorker();
    std::lock_guard lock(worker.mutex);
    if (worker.thread.joinable())
        worker.thread.join();
}

}  // namespace MobileApp

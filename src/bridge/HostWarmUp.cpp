#include "bridge/HostWarmUp.h"

#include <exception>
#include <mutex>
#include <thread>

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
};

// Never destroyed: a process may end while the worker runs (a boot that
// fails at once), and a joinable thread must not be destroyed.
Worker& TheWorker() {
    static auto& worker = *new Worker;
    return worker;
}

void WarmUp(const std::string& playerClass) {
    try {
        const JavaObject activity =
            JavaClass::Find(playerClass).GetStatic<JavaObject>("currentActivity");
        if (!activity)
            return;
        const AndroidAppBase::Descriptor d = AndroidAppBase::ParseDescriptor(activity.ToString());
        if (d.bridgeClass && d.bridgeInstance)
            JavaClass::Find(*d.bridgeClass).GetStatic<JavaObject>(*d.bridgeInstance);
        if (d.laneClass)
            manna::java::JavaProxy::Prepare(*d.laneClass);
    } catch (const std::exception&) {
        // Init does the same on the main thread and reports what fails there.
    }
}

}  // namespace

void HostWarmUp::Start(const std::string& playerClass) {
    Worker& worker = TheWorker();
    std::lock_guard lock(worker.mutex);
    if (worker.started)
        return;
    worker.started = true;
    worker.thread = std::thread(WarmUp, playerClass);
}

void HostWarmUp::Await() {
    Worker& worker = TheWorker();
    std::lock_guard lock(worker.mutex);
    if (worker.thread.joinable())
        worker.thread.join();
}

}  // namespace MobileApp

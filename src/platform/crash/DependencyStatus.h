#pragma once
// The crash reporter's dependency check. On a device it verifies (and repairs)
// the services the reporter needs; here the answer comes from the settings
// ("crash.dependencyStatus", default 0), so tests and users can simulate an
// unavailable reporter. The check is asynchronous: it completes on the main
// thread, in the frame after it was started.

#include <cstdint>
#include <string>

#include "platform/tasks/Completion.h"

namespace manna::crash {

enum class DependencyStatus : int32_t {
    Available = 0,
    UnavailableDisabled = 1,
    UnavailableInvalid = 2,
    UnavailableMissing = 3,
    UnavailablePermission = 4,
    UnavailableUpdateRequired = 5,
    UnavailableUpdating = 6,
    UnavailableOther = 7,
};
std::string ToString(DependencyStatus status);

// Starts the check. Requires a running engine; the completion resolves when
// the engine next drains its main-thread queue (at the latest in the next frame).
tasks::Completion<DependencyStatus> CheckAndFixDependenciesAsync();

}  // namespace manna::crash

/*
 * Answers the dependency check from configuration instead of probing anything. The configured
 * number is read when the check starts, and the result is posted to the engine's main queue, so a
 * main-thread caller gets the completion back before it resolves. The names returned by ToString
 * match the enumerators.
 */
#include "platform/crash/DependencyStatus.h"

#include "platform/crash/CrashReporter.h"
#include "platform/engine/Engine.h"

namespace manna::crash {

std::string ToString(DependencyStatus status) {
    switch (status) {
        case DependencyStatus::Available:
            return "Available";
        case DependencyStatus::UnavailableDisabled:
            return "UnavailableDisabled";
        case DependencyStatus::UnavailableInvalid:
            return "UnavailableInvalid";
        case DependencyStatus::UnavailableMissing:
            return "UnavailableMissing";
        case DependencyStatus::UnavailablePermission:
            return "UnavailablePermission";
        case DependencyStatus::UnavailableUpdateRequired:
            return "UnavailableUpdateRequired";
        case DependencyStatus::UnavailableUpdating:
            return "UnavailableUpdating";
        case DependencyStatus::UnavailableOther:
            return "UnavailableOther";
    }
    // Reached by numbers without an enumerator, because the status is cast unchecked from an
    // integer setting: 42 gives "42".
    return std::to_string(static_cast<int32_t>(status));
}

tasks::Completion<DependencyStatus> CheckAndFixDependenciesAsync() {
    tasks::Completion<DependencyStatus> completion;
    // Read now, not when the post runs, so parameters configured later don't alter a check already
    // under way.
    const auto status = static_cast<DependencyStatus>(Reporter::Params().dependencyStatus);
    engine::Engine::Require().Post([completion, status]() mutable { completion.Resolve(status); });
    return completion;
}

}  // namespace manna::crash

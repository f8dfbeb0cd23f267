#pragma once
// `manna run --background-at SECONDS [--foreground-at SECONDS]`: the
// application goes to the background at the end of the first frame whose
// unscaled time reaches the first moment, and comes back at the second, as a
// device's player reports it (the engine's pause and focus events). Each trip
// is shown as a "[app] ..." line.

#include <memory>

#include "app/Command.h"
#include "platform/engine/Engine.h"

namespace manna::app {

struct LifecycleSimulation {
    double backgroundAt = -1;  // -1: never
    double foregroundAt = -1;  // -1: stays in the background
    bool given() const { return backgroundAt >= 0; }
};

// Takes both options; UsageError for a bad number, a foreground without a
// background, or one that is not later.
LifecycleSimulation ReadLifecycleOptions(ArgReader& reader);

// What has happened so far; shared with the frame hook that does it.
struct LifecycleProgress {
    bool wentBackground = false;
    bool cameBack = false;
    // Everything asked for has happened.
    bool done(const LifecycleSimulation& asked) const {
        return (!asked.given() || wentBackground) && (asked.foregroundAt < 0 || cameBack);
    }
};

std::shared_ptr<const LifecycleProgress> ScheduleLifecycle(engine::Engine& engine,
                                                           const LifecycleSimulation& simulation);

}  // namespace manna::app

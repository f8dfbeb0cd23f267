#include "app/AppLifecycle.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace manna::app {

namespace {

// stod stops at the first character it cannot use, so "5s" parses as 5 with used = 1, and
// comparing that with the length 2 rejects it. isfinite turns away "inf" and "nan", which stod
// accepts.
double ParseMoment(const std::string& option, const std::string& text) {
    size_t used = 0;
    double value = -1;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || used != text.size() || !std::isfinite(value) || value < 0)
        throw UsageError("--" + option + " needs a number of seconds >= 0, got '" + text + "'");
    return value;
}

// Through the engine's log, so that the run's view (--quiet) decides as for any line.
void Announce(const char* what, engine::Engine& engine) {
    engine.log().Write(engine::LogType::Log, fmt::format("[app] the application {} at {:.2f} s",
                                                         what, engine.time().unscaledTime));
}

}  // namespace

LifecycleSimulation ReadLifecycleOptions(ArgReader& reader) {
    LifecycleSimulation simulation;
    if (reader.HasOption("background-at"))
        simulation.backgroundAt = ParseMoment("background-at", reader.Option("background-at"));
    if (!reader.HasOption("foreground-at"))
        return simulation;
    simulation.foregroundAt = ParseMoment("foreground-at", reader.Option("foreground-at"));
    // With a foreground moment alone, ScheduleLifecycle would install no hook and done() would
    // stay false for good.
    if (!simulation.given())
        throw UsageError("--foreground-at needs --background-at");
    if (simulation.foregroundAt <= simulation.backgroundAt)
        throw UsageError("--foreground-at must be later than --background-at");
    return simulation;
}

std::shared_ptr<const LifecycleProgress> ScheduleLifecycle(engine::Engine& engine,
                                                           const LifecycleSimulation& simulation) {
    auto progress = std::make_shared<LifecycleProgress>();
    if (!simulation.given())
        return progress;
    // At the end of the frame, so what the frame started has run first.
    engine.AddFrameHook(engine::FramePhase::Animation, [&engine, simulation, progress] {
        // The small margin absorbs rounding, so a frame time of 1.9999999999 still reaches a
        // moment of 2.
        const double now = engine.time().unscaledTime + 1e-9;
        // One step per call: if a long frame passes both moments, the return waits for the next
        // frame.
        if (!progress->wentBackground && now >= simulation.backgroundAt) {
            progress->wentBackground = true;
            Announce("went to the background", engine);
            engine.application().EnterBackground();
        } else if (progress->wentBackground && !progress->cameBack &&
                   simulation.foregroundAt >= 0 && now >= simulation.foregroundAt) {
            progress->cameBack = true;
            Announce("came back to the foreground", engine);
            engine.application().EnterForeground();
        }
    });
    return progress;
}

}  // namespace manna::app

#pragma once
// Watches a launch of the game logic and ends its attempt in the cache's
// launch bookkeeping (assets/cache/LaunchLog.h): well once the game has run
// `recovery.healthySeconds` of real time (default 10) after the entry
// component's first frame without a failure; badly when, inside that period,
// the boot fails after the attempt began (module missing, entry throws, the
// code loader refuses the bytes) or an exception escapes a component; as
// neither when the run ends cleanly inside it. A version that reaches
// `recovery.maxFailedLaunches` bad attempts in a row is marked failed: one
// warning line says so, and the next start plays the last good version.
//
// It also hands the crash reports the start-up found (a fallback, a native
// crash of the last launch, an expired manifest) to the crash layer once it
// has started, and keeps the native crash handler's last line current.
// Main thread; made by the runtime after its monitor, ended before the engine.

#include <chrono>
#include <optional>
#include <string>

#include "boot/BootMonitor.h"
#include "platform/engine/Engine.h"
#include "platform/tasks/Task.h"

namespace manna::framework {
class Settings;
}

namespace manna::boot {

class LaunchWatch {
public:
    // recovery.healthySeconds; SettingsError when it is not a number >= 0.
    static double HealthySecondsFrom(const framework::Settings& settings);

    LaunchWatch(engine::Engine& engine, BootMonitor& monitor, double healthySeconds);
    ~LaunchWatch();
    LaunchWatch(const LaunchWatch&) = delete;
    LaunchWatch& operator=(const LaunchWatch&) = delete;

    // What failed inside the healthy period, once it did.
    const std::optional<std::string>& failure() const { return failure_; }
    // The attempt ended well.
    bool healthy() const { return healthy_; }

    // Right before the game logic's code first runs (the module's load): the
    // attempt the procedure began is awaited on disk and the native crash
    // handler is armed. Without an attempt (not host mode) only the handler.
    static void BeforeGameLogic();

private:
    void OnFrame();
    void OnLog(const std::string& message, const std::string& stackTrace, engine::LogType type);
    void EndBad(const std::string& cause);

    engine::Engine& engine_;
    BootMonitor& monitor_;
    double healthySeconds_;
    int hook_ = 0;
    bool ended_ = false;
    bool healthy_ = false;
    std::optional<std::chrono::steady_clock::time_point> startedAt_;
    std::optional<std::string> pending_;
    std::optional<std::string> failure_;
};

// Whether boot.playCachedWhenUpdateFails is on (default off).
bool PlayCachedWhenUpdateFails();

// With the setting on and host play mode: makes the complete, verified
// version the device holds active, after one warning line naming why the
// update cannot finish and which version is played. True when one is; the
// caller then goes on to the code load.
tasks::Task<bool> PlayCachedInstead(std::string why);

}  // namespace manna::boot

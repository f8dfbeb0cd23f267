#pragma once
// Assembles a running shell from the settings: the engine (screen, frame rate,
// built-in resources, key-value store, platform), the framework's log level,
// the crash-reporting layer, and the start scene: the "Stage Camera" object
// with its stage camera, and the "Framework" object whose procedure module
// runs the configured boot procedures from the entrance. "Framework" survives
// scene changes, so the final procedure stays current for the whole run; the
// runtime keeps no pointer to it (the game logic may still destroy it) and
// looks it up when asked.
//
// Bad settings (a wrong type, an unknown procedure or platform, an entrance
// outside the list) raise framework::SettingsError naming the key, before
// anything starts. Tests build one and step it with engine().Step(dt);
// `manna run` calls Run. Main thread only; one runtime at a time.

#include <memory>
#include <string>
#include <vector>

#include "boot/BootMonitor.h"
#include "boot/LaunchWatch.h"
#include "platform/engine/Engine.h"
#include "platform/engine/RealTimeRunner.h"
#include "platform/framework/ProcedureFsm.h"
#include "platform/framework/Settings.h"

namespace manna::boot {

class BootRuntime {
public:
    // The procedure module's configuration: full type names and the entrance.
    struct ProcedureConfig {
        std::vector<std::string> types;
        std::string entrance;
    };
    // Reads the "procedures" section; every name must be a registered type.
    static ProcedureConfig ProceduresFrom(const framework::Settings& settings);

    explicit BootRuntime(framework::Settings settings);
    ~BootRuntime();
    BootRuntime(const BootRuntime&) = delete;
    BootRuntime& operator=(const BootRuntime&) = delete;

    // Reads the "engine" section; paths resolve against the settings file's folder.
    static engine::EngineParams EngineParamsFrom(const framework::Settings& settings);

    engine::Engine& engine() { return *engine_; }
    framework::Settings& settings() { return framework::Settings::Current(); }
    // The boot's procedure machine (it starts on the first frame); null once
    // the "Framework" object is gone.
    framework::ProcedureFsm* procedures();
    // The full name of the current procedure; "" before the start or when the
    // machine is gone.
    std::string CurrentProcedureName();
    // How the boot stands (failed, waiting, the game started).
    BootMonitor& monitor() { return *monitor_; }
    // How the launch of the game logic stands (healthy, failed inside its
    // healthy period).
    LaunchWatch& launchWatch() { return *launchWatch_; }
    int32_t frameRate() const { return frameRate_; }

    // Whether the boot reached its final procedure.
    bool ReachedFinalState();

    // Ticks in real time at the configured frame rate (overriding
    // limits.frameRate) until a limit or limits.stop holds. Returns frames run.
    int64_t Run(engine::RunLimits limits);

private:
    void ConfigureCrashReporting();
    void StartSubsystems();
    void BuildStartScene(ProcedureConfig procedures);

    int32_t frameRate_ = 60;
    std::unique_ptr<engine::Engine> engine_;
    std::unique_ptr<BootMonitor> monitor_;
    std::unique_ptr<LaunchWatch> launchWatch_;
};

}  // namespace manna::boot

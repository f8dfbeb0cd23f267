#pragma once
// How a running boot stands, read from the engine's log and the procedure
// machine after every frame: still working, failed, waiting by design, or the
// game logic started. A boot step reports a failure only by logging it (error
// or fatal) and staying in its procedure, so a failure is an error line
// written in a procedure that is still current once none of its flows runs
// ("ProcedureX." flows). Lines written once the game logic's "GameMgr" runs
// are the game's own. Main thread only; the engine must outlive the monitor.

#include <optional>
#include <string>

#include "platform/engine/Engine.h"

namespace manna::boot {

class BootMonitor {
public:
    struct Failure {
        std::string procedure;  // full name
        std::string message;    // the first error line written there
    };

    explicit BootMonitor(engine::Engine& engine);
    ~BootMonitor();
    BootMonitor(const BootMonitor&) = delete;
    BootMonitor& operator=(const BootMonitor&) = delete;

    // Call after each frame.
    void Update();

    const std::optional<Failure>& failure() const { return failure_; }
    // The game logic's entry component exists.
    bool GameStarted() const;
    // What the boot waits for, where the current procedure knows it.
    std::optional<std::string> WaitReason() const;

private:
    void OnLog(const std::string& message, const std::string& stackTrace, engine::LogType type);
    // The current procedure's flows are all done.
    bool Settled() const;

    engine::Engine& engine_;
    std::optional<Failure> candidate_;
    std::optional<Failure> failure_;
};

}  // namespace manna::boot

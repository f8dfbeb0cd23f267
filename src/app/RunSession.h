#pragma once
// How a `manna run` goes and ends. It ticks the runtime in real time and stops
// at the first of:
//   - the frame or time limit (--frames, --seconds): exit 0;
//   - the game's start, with --until-start: the final procedure current, the
//     entry "GameMgr" through its first half second, the sample's host round
//     trip (when it runs) finished and plan.startShown true: exit 0;
//   - a failed boot (a step logged its failure and stays in its procedure):
//     at once, exit 1;
//   - with --until-start, a game-logic failure inside the healthy period
//     (LaunchWatch): at once, exit 1; a boot that waits by design (it would
//     never start by itself): exit 0. The game's start is latched once seen;
//   - SIGINT or SIGTERM: exit 0 (1 when the boot had failed).
// Without a limit or --until-start the game keeps running after the boot
// until it is interrupted. The last two lines, on stderr, give the longest
// frame beside the frame budget and say where it stopped: with the failure,
// what the boot waits for where the shell knows it, or that the game started.
// Main thread.

#include <cstdint>
#include <functional>
#include <string>

#include "boot/BootRuntime.h"

namespace manna::app {

struct RunPlan {
    int64_t maxFrames = -1;  // -1: none
    double maxSeconds = -1;  // -1: none
    bool untilStart = false;
    // What else must have happened before --until-start ends the run.
    std::function<bool()> startShown;
    // Runs right before the last line is printed (ends a live progress bar).
    std::function<void()> beforeLastLine;
};

class RunSession {
public:
    RunSession(boot::BootRuntime& runtime, RunPlan plan);

    // Runs, prints the last line and answers the exit code (0 or 1).
    int Run();

    // The last line for where the run stopped.
    static std::string LastLine(boot::BootRuntime& runtime, int64_t frames);

private:
    bool ShouldStop();

    boot::BootRuntime& runtime_;
    RunPlan plan_;
    int32_t framesInFinal_ = 0;
    bool startSeen_ = false;
};

}  // namespace manna::app

#include "app/RunSession.h"

#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "ads/HostRoundTrip.h"
#include "platform/crash/NativeCrash.h"

namespace manna::app {

namespace {

// The game logic's first frames run before --until-start ends the run, so its
// start shows.
constexpr int32_t kStartFrames = 30;

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
    g_interrupted = 1;
}

// SIGINT and SIGTERM end the run at the next frame while it lasts.
class InterruptScope {
public:
    InterruptScope() {
        // Cleared before the handlers go in, so a signal left over from an earlier scope cannot
        // end this run and one that arrives during setup is kept.
        g_interrupted = 0;
        struct sigaction action {};
        action.sa_handler = &OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previousInt_);
        sigaction(SIGTERM, &action, &previousTerm_);
    }
    ~InterruptScope() {
        sigaction(SIGINT, &previousInt_, nullptr);
        sigaction(SIGTERM, &previousTerm_, nullptr);
    }
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

}  // namespace

RunSession::RunSession(boot::BootRuntime& runtime, RunPlan plan) : runtime_(runtime), plan_(plan) {}

bool RunSession::ShouldStop() {
    runtime_.monitor().Update();
    if (g_interrupted || runtime_.monitor().failure())
        return true;
    if (!plan_.untilStart)
        return false;
    // A game-logic failure inside the healthy period ends it at once; so
    // does a boot that waits by design: it never reaches the game's start by
    // itself (the last line says why).
    if (runtime_.launchWatch().failure() || runtime_.monitor().WaitReason())
        return true;
    // The start is latched once seen: the game logic may change scene after.
    if (!startSeen_ && runtime_.ReachedFinalState() && runtime_.monitor().GameStarted())
        startSeen_ = true;
    if (!startSeen_)
        return false;
    // The sample game logic's host round trip answers over a few frames.
    return ++framesInFinal_ > kStartFrames &&
           (!MobileApp::Demo::RoundTripStarted() || MobileApp::Demo::RoundTripFinished()) &&
           (!plan_.startShown || plan_.startShown());
}

int RunSession::Run() {
    engine::RunLimits limits;
    limits.maxFrames = plan_.maxFrames;
    limits.maxSeconds = plan_.maxSeconds;
    limits.stop = [this] { return ShouldStop(); };
    double longestFrame = 0;
    limits.onFrame = [&](double seconds) { longestFrame = std::max(longestFrame, seconds); };
    int64_t frames = 0;
    // A native crash of the game logic still leaves a last line.
    crash::NativeCrash::SetWriteLastLine(true);
    {
        InterruptScope interrupts;
        frames = runtime_.Run(limits);
    }
    runtime_.monitor().Update();
    if (plan_.beforeLastLine)
        plan_.beforeLastLine();
    // The summary is a diagnostic, like the warnings: stderr, after the log.
    std::fflush(stdout);
    const int32_t rate = std::max<int32_t>(1, runtime_.frameRate());
    std::fprintf(stderr,
                 "manna run: longest frame %.1f ms on the main thread (budget %.1f ms at %d "
                 "frames a second)\n",
                 longestFrame * 1000, 1000.0 / rate, rate);
    std::fprintf(stderr, "%s\n", LastLine(runtime_, frames).c_str());
    std::fflush(stderr);
    crash::NativeCrash::SetWriteLastLine(false);
    return runtime_.monitor().failure() || (plan_.untilStart && runtime_.launchWatch().failure())
               ? 1
               : 0;
}

std::string RunSession::LastLine(boot::BootRuntime& runtime, int64_t frames) {
    const std::string procedure = runtime.CurrentProcedureName();
    std::string line = fmt::format("manna run: stopped after {} frames ({:.2f} s) in {}", frames,
                                   runtime.engine().time().unscaledTime,
                                   procedure.empty() ? "no procedure" : procedure);
    if (const auto& failure = runtime.monitor().failure())
        return line + ": the boot failed: " + failure->message;
    if (const auto& failure = runtime.launchWatch().failure())
        return line + ": the game logic failed: " + *failure;
    if (const auto reason = runtime.monitor().WaitReason())
        return line + ": the boot waits: " + *reason;
    if (runtime.monitor().GameStarted())
        return line + ": the game started";
    return line;
}

}  // namespace manna::app

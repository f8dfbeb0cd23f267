// manna run: boots the shell from a settings file and runs it in real time,
// writing the log to the terminal, until a frame or time limit, or until the
// boot reaches its final procedure (at most 10 s by default).

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include "ads/HostRoundTrip.h"
#include "app/AppLifecycle.h"
#include "app/Command.h"
#include "app/SampleRun.h"
#include "boot/BootRuntime.h"
#include "platform/framework/Settings.h"
#include "platform/ui/SvgSnapshot.h"

namespace manna::app {

namespace {

constexpr double kDefaultSeconds = 10;

// content/settings.json of the source tree the binary was built in: the
// nearest one above the executable's folder.
std::string DefaultSettingsPath() {
    std::error_code ec;
    auto folder = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    for (; !ec && !folder.empty(); folder = folder.parent_path()) {
        const auto candidate = folder / "content" / "settings.json";
        if (std::filesystem::exists(candidate, ec))
            return candidate.string();
        if (folder == folder.root_path())
            break;
    }
    return "content/settings.json";
}

int64_t ParseFrames(const std::string& text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0)
        throw UsageError("--frames needs a positive whole number, got '" + text + "'");
    return value;
}

double ParseSeconds(const std::string& text) {
    size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty() || !(value > 0) ||
        value > std::numeric_limits<double>::max())
        throw UsageError("--seconds needs a positive number, got '" + text + "'");
    return value;
}

int Run(const std::vector<std::string>& args) {
    ArgReader reader(args);
    const bool sample = !reader.HasOption("config");
    const std::string config = reader.Option("config", DefaultSettingsPath());
    const SampleRun::Options sampleOptions = SampleRun::ReadOptions(reader);
    if (!sample && sampleOptions.given)
        throw UsageError("--play-mode and --keep-cache apply to the sample settings only");
    const bool hasFrames = reader.HasOption("frames");
    const bool hasSeconds = reader.HasOption("seconds");
    if (hasFrames && hasSeconds)
        throw UsageError("give --frames or --seconds, not both");
    engine::RunLimits limits;
    if (hasFrames)
        limits.maxFrames = ParseFrames(reader.Option("frames"));
    if (hasSeconds)
        limits.maxSeconds = ParseSeconds(reader.Option("seconds"));
    // --snapshot SECONDS:FILE.svg: a picture of the screen at that scaled time.
    double snapshotSeconds = 0;
    std::string snapshotPath;
    if (reader.HasOption("snapshot")) {
        std::string error;
        if (!ui::ParseSnapshotOption(reader.Option("snapshot"), snapshotSeconds, snapshotPath,
                                     error))
            throw UsageError("--snapshot: " + error);
    }
    const LifecycleSimulation lifecycle = ReadLifecycleOptions(reader);
    reader.RejectUnknown();
    if (!reader.Positional().empty())
        throw UsageError("unexpected argument '" + reader.Positional().front() + "'");

    std::unique_ptr<SampleRun> sampleRun;
    std::unique_ptr<boot::BootRuntime> runtime;
    try {
        auto settings = framework::Settings::Load(config);
        if (sample)
            sampleRun = std::make_unique<SampleRun>(settings, sampleOptions);
        runtime = std::make_unique<boot::BootRuntime>(std::move(settings));
    } catch (const framework::SettingsError& e) {
        std::fprintf(stderr, "manna run: %s\n", e.what());
        return 2;
    }

    std::shared_ptr<const bool> snapshotWritten;
    if (!snapshotPath.empty())
        snapshotWritten = ui::ScheduleSnapshot(runtime->engine(), snapshotSeconds, snapshotPath);

    const auto lifecycleProgress = ScheduleLifecycle(runtime->engine(), lifecycle);
    runtime->procedures().SetEnterObserver([](const std::string& name) {
        std::printf("[boot] %s\n", name.c_str());
        std::fflush(stdout);
    });
    // Without a limit, run until the boot is done, and never for ever.
    const bool untilDone = !hasFrames && !hasSeconds;
    if (untilDone)
        limits.maxSeconds = kDefaultSeconds;
    int32_t framesInFinal = 0;  // the game logic's first frames, so its start shows
    limits.stop = [&] {
        if (!untilDone || !runtime->ReachedFinalState())
            return false;
        // The sample game logic's host round trip answers over a few frames.
        return ++framesInFinal > 30 &&
               (!MobileApp::Demo::RoundTripStarted() || MobileApp::Demo::RoundTripFinished()) &&
               lifecycleProgress->done(lifecycle);
    };
    const int64_t frames = runtime->Run(limits);
    const auto& time = runtime->engine().time();
    std::printf("manna run: stopped after %lld frames (%.2f s) in %s\n",
                static_cast<long long>(frames), time.unscaledTime,
                runtime->procedures().CurrentName().c_str());
    if (snapshotWritten && !*snapshotWritten) {
        std::fprintf(stderr,
                     "manna run: stopped before the snapshot's moment (%.3f s); give --seconds\n",
                     snapshotSeconds);
        return 1;
    }
    if (!lifecycleProgress->done(lifecycle)) {
        std::fprintf(stderr,
                     "manna run: stopped before the simulated background or foreground; "
                     "give --seconds\n");
        return 1;
    }
    return 0;
}

CommandRegistrar registrar({
    "run",
    "run [--config FILE | --play-mode host|web|offline|editor [--keep-cache]] [--frames N | "
    "--seconds S] [--snapshot SECONDS:FILE.svg] [--background-at SECONDS [--foreground-at "
    "SECONDS]]",
    "boot the shell from a settings file (default: the sample settings) and run it in real time",
    Run,
});

}  // namespace

}  // namespace manna::app

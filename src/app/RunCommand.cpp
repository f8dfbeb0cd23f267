// manna run: boots the shell from a settings file and runs it in real time,
// writing the log to the terminal; RunSession says when it ends.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include "app/AppLifecycle.h"
#include "app/Command.h"
#include "app/DownloadProgressBar.h"
#include "app/RunSession.h"
#include "app/RunTerminal.h"
#include "app/SampleFiles.h"
#include "app/SampleRun.h"
#include "app/SettingsKeys.h"
#include "background/OpeningTimeline.h"
#include "boot/BootRuntime.h"
#include "platform/engine/EngineLog.h"
#include "platform/framework/Settings.h"
#include "platform/ui/SvgSnapshot.h"
#include "quiz/QuizDemo.h"

namespace manna::app {

namespace {

// Modes 1-3 check manifests against a public key; without one every boot
// would fail in ProcedureInitPackage, so it is bad settings, found up front.
void RequirePublicKey(const framework::Settings& settings) {
    const int32_t mode = settings.GetInt("resource.playMode", 1);
    if (mode < 1 || mode > 3 || !settings.GetString("resource.publicKey", "").empty() ||
        !settings.GetString("resource.publicKeyFile", "").empty())
        return;
    throw framework::SettingsError(
        "Settings '" + settings.sourceName() + "': no public key: play mode " +
        std::to_string(mode) +
        " checks every manifest's signature, so give 'resource.publicKey' (the hex `manna "
        "keygen` prints) or 'resource.publicKeyFile' (its .pub file)");
}

// The level the terminal shows from: the settings' log.minimumLevel, or
// warnings and errors alone with --quiet, or everything with --verbose. Read
// before the runtime exists (it logs from its start); a bad name is the
// runtime's to refuse.
framework::LogLevel ShownLevel(const framework::Settings& settings, bool quiet, bool verbose) {
    if (verbose)
        return framework::LogLevel::Debug;
    auto configured = framework::LogLevel::Debug;
    std::string name;
    try {
        name = settings.GetString("log.minimumLevel", "debug");
    } catch (const framework::SettingsError&) {
    }
    for (auto level : {framework::LogLevel::Info, framework::LogLevel::Warning,
                       framework::LogLevel::Error, framework::LogLevel::Fatal}) {
        std::string lower = framework::ToString(level);
        for (auto& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == lower)
            configured = level;
    }
    return quiet ? std::max(configured, framework::LogLevel::Warning) : configured;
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
    const std::string config = reader.Option("config", SampleFiles::Find().settings.string());
    const bool quiet = reader.Flag("quiet"), verbose = reader.Flag("verbose");
    if (quiet && verbose)
        throw UsageError("give --quiet or --verbose, not both");
    SampleRun::Options sampleOptions = SampleRun::ReadOptions(reader);
    sampleOptions.quiet = quiet;
    if (!sample && sampleOptions.given)
        throw UsageError(
            "--play-mode, --keep-cache and --server-stopped apply to the sample settings only");
    const bool hasFrames = reader.HasOption("frames");
    const bool hasSeconds = reader.HasOption("seconds");
    if (hasFrames && hasSeconds)
        throw UsageError("give --frames or --seconds, not both");
    RunPlan plan;
    if (hasFrames)
        plan.maxFrames = ParseFrames(reader.Option("frames"));
    if (hasSeconds)
        plan.maxSeconds = ParseSeconds(reader.Option("seconds"));
    plan.untilStart = reader.Flag("until-start");
    // --snapshot SECONDS:FILE.svg: a picture of the screen at that scaled time.
    double snapshotSeconds = 0;
    std::string snapshotPath;
    if (reader.HasOption("snapshot")) {
        std::string error;
        if (!ui::ParseSnapshotOption(reader.Option("snapshot"), snapshotSeconds, snapshotPath,
                                     error))
            throw UsageError("--snapshot: " + error);
    }
    // --timeline SECONDS:FILE.svg: a chart of the opening's first seconds.
    double timelineSeconds = 0;
    std::string timelinePath;
    if (reader.HasOption("timeline")) {
        std::string error;
        if (!ui::ParseSnapshotOption(reader.Option("timeline"), timelineSeconds, timelinePath,
                                     error) ||
            !(timelineSeconds > 0))
            throw UsageError("--timeline: " + (error.empty() ? "SECONDS must be above 0" : error));
    }
    const LifecycleSimulation lifecycle = ReadLifecycleOptions(reader);
    reader.RejectUnknown();
    if (!reader.Positional().empty())
        throw UsageError("unexpected argument '" + reader.Positional().front() + "'");

    std::unique_ptr<SampleRun> sampleRun;
    std::unique_ptr<boot::BootRuntime> runtime;
    framework::LogLevel shown = framework::LogLevel::Debug;
    try {
        auto settings = framework::Settings::Load(config);
        for (const auto& line : UnknownSettingsKeys(settings))
            std::fprintf(stderr, "manna run: [Warning] %s\n", line.c_str());
        shown = ShownLevel(settings, quiet, verbose);
        engine::EngineLog::SetDefaultSink(RunTerminal::FilteredSink(shown));
        if (sample)
            sampleRun = std::make_unique<SampleRun>(settings, sampleOptions);
        // After the runtime's own checks, which name a wrong type first.
        runtime = std::make_unique<boot::BootRuntime>(std::move(settings));
        if (verbose)
            framework::Log::SetMinimumLevel(framework::LogLevel::Debug);
        RequirePublicKey(runtime->settings());
    } catch (const framework::SettingsError& e) {
        std::fprintf(stderr, "manna run: %s\n", e.what());
        return 2;
    }

    std::shared_ptr<const ui::SnapshotOutcome> snapshotWritten;
    if (!snapshotPath.empty())
        snapshotWritten = ui::ScheduleSnapshot(runtime->engine(), snapshotSeconds, snapshotPath);

    const auto lifecycleProgress = ScheduleLifecycle(runtime->engine(), lifecycle);
    std::unique_ptr<Main::GameBg::OpeningTimeline> timeline;  // ends before the runtime
    if (!timelinePath.empty())
        timeline = std::make_unique<Main::GameBg::OpeningTimeline>(runtime->engine(),
                                                                   timelineSeconds, timelinePath);

    // On a terminal, downloads show a live bar below the log (ends before the runtime).
    auto terminal = std::make_unique<RunTerminal>(runtime->engine(),
                                                  DownloadProgressBar::StdoutIsTerminal(), shown);
    runtime->procedures()->SetEnterObserver(
        [out = terminal.get()](const std::string& name) { out->Line("[boot] " + name); });
    // --until-start waits for the simulated trip to the background and back, for the
    // timeline's chart and for the sample's quiz series to end, too.
    plan.startShown = [&] {
        return lifecycleProgress->done(lifecycle) && (!timeline || timeline->complete()) &&
               (!Main::Question::Quiz::Demo::SeriesStarted() ||
                Main::Question::Quiz::Demo::SeriesFinished());
    };
    // A shorter chart is still worth having: written, and said how much it covers,
    // before the last line, which names a failed boot.
    bool timelineFailed = false, snapshotFailed = false;
    plan.beforeLastLine = [&] {
        terminal->Finish();
        // A picture or chart asked for and not written fails the run, whatever the boot did.
        if (snapshotWritten && snapshotWritten->reached && !snapshotWritten->written) {
            std::fprintf(stderr, "manna run: failed to write snapshot '%s'\n",
                         snapshotPath.c_str());
            snapshotFailed = true;
        }
        if (timeline && timeline->writeFailed()) {
            std::fprintf(stderr, "manna run: failed to write timeline '%s'\n",
                         timelinePath.c_str());
            timelineFailed = true;
        }
        if (!timeline || timeline->complete())
            return;
        std::string error;
        if (!timeline->Write(timelinePath, error)) {
            std::fprintf(stderr, "manna run: failed to write timeline '%s': %s\n",
                         timelinePath.c_str(), error.c_str());
            timelineFailed = true;
            return;
        }
        // More seconds do not help a boot that failed.
        const bool failed = runtime->monitor().failure().has_value();
        std::fflush(stdout);
        std::fprintf(stderr, "manna run: the timeline '%s' covers %.3f s of %.3f s%s\n",
                     timelinePath.c_str(), timeline->recordedUntil(), timelineSeconds,
                     failed ? "" : "; give --seconds");
    };
    const int exitCode = RunSession(*runtime, plan).Run();
    if (timelineFailed || snapshotFailed)
        return 1;
    if (snapshotWritten && !snapshotWritten->reached) {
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
    return exitCode;
}

CommandRegistrar registrar({
    "run",
    "run [--config FILE | --play-mode host|web|offline|editor [--keep-cache] [--server-stopped]] "
    "[--frames N | --seconds S] [--until-start] [--quiet | --verbose] [--snapshot SECONDS:FILE.svg] "
    "[--timeline SECONDS:FILE.svg] [--background-at SECONDS [--foreground-at SECONDS]]",
    "boot the shell from a settings file (default: the sample settings) and run it in real time",
    Run,
});

}  // namespace

}  // namespace manna::app

#include "boot/LaunchWatch.h"

#include <fmt/format.h>

#include <filesystem>

#include "platform/assets/cache/LaunchRecovery.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/code/CodeLoader.h"
#include "platform/crash/CrashReporter.h"
#include "platform/crash/NativeCrash.h"
#include "platform/framework/Log.h"
#include "platform/framework/ProcedureFsm.h"
#include "platform/framework/Settings.h"

namespace manna::boot {

namespace {

using framework::Log;

constexpr const char* kComponentFailed = "Component on '";

std::string CurrentProcedure() {
    auto* module = framework::ProcedureComponent::Inst();
    return module ? module->fsm().CurrentName() : std::string();
}

}  // namespace

double LaunchWatch::HealthySecondsFrom(const framework::Settings& settings) {
    const double seconds = settings.GetDouble("recovery.healthySeconds", 10);
    if (!(seconds >= 0) || seconds > 86400)
        throw framework::SettingsError(fmt::format(
            "Settings '{}': key 'recovery.healthySeconds' must be a number of seconds from 0 to "
            "86400, found {}",
            settings.sourceName(), seconds));
    return seconds;
}

LaunchWatch::LaunchWatch(engine::Engine& engine, BootMonitor& monitor, double healthySeconds)
    : engine_(engine), monitor_(monitor), healthySeconds_(healthySeconds) {
    engine_.log().logMessageReceived().Add({this, &LaunchWatch::OnLog});
    hook_ = engine_.AddFrameHook(engine::FramePhase::Animation, [this] { OnFrame(); });
    if (auto* resources = assets::ResourceModule::Current())
        resources->EnableLaunchBookkeeping();
}

LaunchWatch::~LaunchWatch() {
    engine_.log().logMessageReceived().Remove({this, &LaunchWatch::OnLog});
    engine_.RemoveFrameHook(hook_);
    if (ended_)
        return;
    auto* resources = assets::ResourceModule::Current();
    if (!resources || resources->LaunchVersion().empty())
        return;
    // A failure seen in the last frame still counts; a clean stop inside the
    // healthy period ends the attempt as neither.
    monitor_.Update();
    if (pending_)
        EndBad(*pending_);
    else if (const auto& failed = monitor_.failure())
        EndBad(fmt::format("the boot failed in {}: {}", failed->procedure, failed->message));
    else
        resources->EndLaunch(assets::ResourceModule::LaunchEnd::Neither, "the run ended");
}

void LaunchWatch::OnLog(const std::string& message, const std::string&, engine::LogType type) {
    if (ended_ || pending_ || type != engine::LogType::Exception ||
        message.rfind(kComponentFailed, 0) != 0)
        return;
    pending_ = message;
}

void LaunchWatch::EndBad(const std::string& cause) {
    ended_ = true;
    failure_ = cause;
    auto* resources = assets::ResourceModule::Current();
    const std::string version = resources->LaunchVersion();
    resources->EndLaunch(
        assets::ResourceModule::LaunchEnd::Bad, cause,
        [version, cause](bool markedFailed, const std::string& error) {
            if (!error.empty())
                Log::Warning(error);
            if (markedFailed)
                Log::Warning(fmt::format(
                    "Recovery: version '{}' failed its launches ({}): it is marked failed on this "
                    "device, and the next launch plays the last version that ended a launch well",
                    version, cause));
        });
}

void LaunchWatch::OnFrame() {
    crash::NativeCrash::SetStage(CurrentProcedure());
    crash::NativeCrash::SetFrames(engine_.time().frameCount);
    auto* resources = assets::ResourceModule::Current();
    if (!resources)
        return;
    if (crash::Reporter::IsStarted())
        for (const auto& report : resources->TakeLaunchReports())
            crash::Reporter::RecordReport(report.type, report.message, report.fatal);
    if (ended_)
        return;
    if (resources->LaunchVersion().empty()) {
        pending_.reset();  // not the game logic's: no attempt is open
        return;
    }
    if (pending_)
        return EndBad(*pending_);
    if (const auto& failed = monitor_.failure())
        return EndBad(fmt::format("the boot failed in {}: {}", failed->procedure, failed->message));
    if (!monitor_.GameStarted())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!startedAt_)
        startedAt_ = now;
    if (std::chrono::duration<double>(now - *startedAt_).count() < healthySeconds_)
        return;
    ended_ = true;
    healthy_ = true;
    const std::string version = resources->LaunchVersion();
    resources->EndLaunch(
        assets::ResourceModule::LaunchEnd::Good, {}, [version](bool, const std::string& error) {
            if (!error.empty())
                return Log::Warning(error);
            Log::Info(fmt::format("The launch of version '{}' ended well", version));
        });
}

void LaunchWatch::BeforeGameLogic() {
    static bool observing = false;
    if (!observing) {
        code::CodeLoader::SetMappedObserver(
            [](const std::string& name, uintptr_t begin, uintptr_t end) {
                crash::NativeCrash::AddModule(name, begin, end);
            });
        observing = true;
    }
    auto* resources = assets::ResourceModule::Current();
    if (!resources)
        return;
    if (const std::string error = resources->AwaitLaunchRecord(); !error.empty())
        Log::Warning(error);
    const std::string folder = resources->LaunchFolder();
    const std::string version = resources->LaunchVersion();
    if (!folder.empty() && !version.empty() && !crash::NativeCrash::Armed())
        crash::NativeCrash::Arm(
            (std::filesystem::path(folder) / assets::LaunchRecovery::kNativeReportFile).string(),
            version);
}

bool PlayCachedWhenUpdateFails() {
    return framework::Settings::Current().GetBool("boot.playCachedWhenUpdateFails", false);
}

tasks::Task<bool> PlayCachedInstead(std::string why) {
    auto* resources = assets::ResourceModule::Current();
    if (!resources || resources->playMode() != assets::PlayMode::HostPlayMode ||
        !PlayCachedWhenUpdateFails())
        co_return false;
    const auto played = co_await resources->PlayCachedVersion();
    if (played.version.empty()) {
        Log::Warning(
            fmt::format("The update cannot finish, and no verified version can be played "
                        "instead: {}",
                        played.error));
        co_return false;
    }
    Log::Warning(fmt::format(
        "The update cannot finish ({}): the verified version '{}' this device holds is played", why,
        played.version));
    co_return true;
}

}  // namespace manna::boot

#include "boot/BootRuntime.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "boot/BootProcedures.h"
#include "bridge/JavaHost.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/core/InstallPaths.h"
#include "platform/crash/CrashReporter.h"
#include "platform/framework/HttpClient.h"
#include "platform/framework/Log.h"
#include "platform/framework/PreloadWork.h"
#include "platform/ui/StageCamera.h"

namespace manna::boot {

namespace {

constexpr const char* kFinalProcedure = "GameMain.Procedure.ProcedureStartGame";

// Being noreturn, it lets PlatformFrom and LevelFrom end on this call without a return value. A
// frame rate of 0 gives "Settings '<source>': key 'engine.frameRate' must be positive, found 0".
[[noreturn]] void Invalid(const framework::Settings& settings, const std::string& key,
                          const std::string& why) {
    throw framework::SettingsError(
        fmt::format("Settings '{}': key '{}' {}", settings.sourceName(), key, why));
}

// The name must match in case as well: "android" is refused, while a missing key means Android.
engine::RuntimePlatform PlatformFrom(const framework::Settings& settings) {
    const std::string name = settings.GetString("engine.platform", "Android");
    for (auto p : {engine::RuntimePlatform::Android, engine::RuntimePlatform::IPhonePlayer,
                   engine::RuntimePlatform::LinuxPlayer, engine::RuntimePlatform::LinuxEditor})
        if (name == engine::ToString(p))
            return p;
    Invalid(
        settings, "engine.platform",
        fmt::format("must be Android, IPhonePlayer, LinuxPlayer or LinuxEditor, found '{}'", name));
}

// Only the level's own name is lowered, not the setting, so "warning" is accepted and "Warning" is
// refused.
framework::LogLevel LevelFrom(const framework::Settings& settings) {
    const std::string name = settings.GetString("log.minimumLevel", "debug");
    for (auto level :
         {framework::LogLevel::Debug, framework::LogLevel::Info, framework::LogLevel::Warning,
          framework::LogLevel::Error, framework::LogLevel::Fatal}) {
        std::string lower = framework::ToString(level);
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        if (name == lower)
            return level;
    }
    Invalid(settings, "log.minimumLevel",
            fmt::format("must be debug, info, warning, error or fatal, found '{}'", name));
}

// The fallback goes through the same check, so a default of zero or less would be reported as a
// bad setting.
int32_t PositiveInt(const framework::Settings& settings, const std::string& key, int32_t fallback) {
    const int32_t value = settings.GetInt(key, fallback);
    if (value <= 0)
        Invalid(settings, key, fmt::format("must be positive, found {}", value));
    return value;
}

// An exception_ptr can be read only by rethrowing it, hence the throw and catch here. The pointer
// must not be null.
std::string ErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

// Without "procedures.types" all boot procedures are used. A bad entry is named by its index, such
// as "procedures.types[2]". An empty list fails at the entrance check, because no entrance can be
// found in it.
BootRuntime::ProcedureConfig BootRuntime::ProceduresFrom(const framework::Settings& s) {
    ProcedureConfig config;
    config.types = s.Has("procedures.types") ? s.GetStringList("procedures.types")
                                             : GameMain::Procedure::BootProcedureNames();
    config.entrance = s.GetString("procedures.entrance", "GameMain.Procedure.ProcedureLaunch");
    for (size_t i = 0; i < config.types.size(); ++i)
        if (!framework::ProcedureTypes::Instance().Has(config.types[i]))
            Invalid(s, fmt::format("procedures.types[{}]", i),
                    fmt::format("names an unknown procedure '{}'", config.types[i]));
    if (std::find(config.types.begin(), config.types.end(), config.entrance) == config.types.end())
        Invalid(s, "procedures.entrance",
                fmt::format("names '{}', which is not in procedures.types", config.entrance));
    return config;
}

engine::EngineParams BootRuntime::EngineParamsFrom(const framework::Settings& settings) {
    engine::EngineParams params;
    // The defaults of EngineParams serve as fallbacks, so a missing key keeps the engine's own
    // screen size.
    params.screenWidth = PositiveInt(settings, "engine.screenWidth", params.screenWidth);
    params.screenHeight = PositiveInt(settings, "engine.screenHeight", params.screenHeight);
    params.resourcesFolder = settings.GetPath("engine.resourcesFolder", "");
    if (params.resourcesFolder.empty())
        params.resourcesFolder = manna::core::DefaultResourcesFolder();
    params.keyValueStorePath = settings.GetPath("engine.keyValueStore", "");
    params.platform = PlatformFrom(settings);
    return params;
}

BootRuntime::BootRuntime(framework::Settings settings) {
    // Everything that can be wrong with the settings is found before the
    // engine exists, so a bad file starts nothing.
    auto params = EngineParamsFrom(settings);
    frameRate_ = PositiveInt(settings, "engine.frameRate", 60);
    const auto level = LevelFrom(settings);
    GameMain::Procedure::RegisterBootProcedures();
    auto procedures = ProceduresFrom(settings);
    const double healthySeconds = LaunchWatch::HealthySecondsFrom(settings);
    settings.GetBool("boot.playCachedWhenUpdateFails", false);  // its type, now
    framework::Settings::SetCurrent(std::move(settings));
    framework::Log::SetMinimumLevel(level);

    ConfigureCrashReporting();
    engine_ = std::make_unique<engine::Engine>(std::move(params));
    engine_->scheduler().SetUnhandledHandler([](const std::string& flow, std::exception_ptr error) {
        framework::Log::Error(
            fmt::format("Unhandled error in flow '{}': {}", flow, ErrorText(error)));
    });
    StartSubsystems();
    BuildStartScene(std::move(procedures));
    monitor_ = std::make_unique<BootMonitor>(*engine_);
    launchWatch_ = std::make_unique<LaunchWatch>(*engine_, *monitor_, healthySeconds);
}

BootRuntime::~BootRuntime() {
    // Transfers post their completions into the engine: stop them first. A
    // client that cannot start (no libcurl) has none, and its error was told.
    try {
        framework::HttpClient::Shared().CancelAll();
    } catch (const std::exception&) {
    }
    // Work of the preload step reads the resources the engine's objects own.
    manna::framework::PreloadWork::AwaitWorkers();
    launchWatch_.reset();
    monitor_.reset();
    engine_.reset();
}

void BootRuntime::ConfigureCrashReporting() {
    const auto& s = settings();
    crash::CrashParams params;
    params.reportsFolder = s.GetPath("crash.reportsFolder", "");
    params.endpoint = s.GetString("crash.endpoint", "");
    params.dependencyStatus = s.GetInt("crash.dependencyStatus", 0);
    crash::Reporter::Configure(std::move(params));
}

void BootRuntime::StartSubsystems() {
    // Start-up of the subsystems that the boot procedures rely on, one line
    // each, in dependency order (resource module, native host kind, ...).
    // Each reads its own section of settings() and raises SettingsError
    // naming the key when it is wrong.
    assets::ResourceModule::StartFromSettings(settings(), *engine_).PrepareInitPackage();
    MobileApp::JavaHost::StartFromSettings(settings());
}

// Takes the configuration by value so that the checked list and entrance can be moved into the
// component.
void BootRuntime::BuildStartScene(ProcedureConfig procedures) {
    engine_->CreateObject("Stage Camera")->AddComponent<ui::StageCamera>();
    auto* framework = engine_->CreateObject("Framework");
    engine_->DontDestroyOnLoad(framework);
    framework->AddComponent<framework::ProcedureComponent>(std::move(procedures.types),
                                                           std::move(procedures.entrance));
}

// The result is good only while the "Framework" object lives, so fetch it again rather than
// storing it.
framework::ProcedureFsm* BootRuntime::procedures() {
    auto* module = framework::ProcedureComponent::Inst();
    return module ? &module->fsm() : nullptr;
}

std::string BootRuntime::CurrentProcedureName() {
    const auto* fsm = procedures();
    return fsm ? fsm->CurrentName() : std::string();
}

// Compares full names, so a configured list without ProcedureStartGame never makes this true.
bool BootRuntime::ReachedFinalState() {
    return CurrentProcedureName() == kFinalProcedure;
}

int64_t BootRuntime::Run(engine::RunLimits limits) {
    limits.frameRate = frameRate_;
    // libcurl loads on a thread of its own once the first frame is shown; the
    // boot's first request comes a frame or two later. Not sooner: while a
    // library loads, every thread the process creates waits for it.
    limits.afterFirstTick = [] { framework::HttpClient::Preload(); };
    return engine::RunRealTime(*engine_, limits);
}

}  // namespace manna::boot

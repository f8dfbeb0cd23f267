#include "device/FirebaseStartup.h"

#include <fmt/format.h>

#include "platform/framework/WLog.h"
#include "platform/crash/CrashReporter.h"
#include "platform/crash/DependencyStatus.h"
#include "platform/engine/Engine.h"
#include "platform/tasks/Task.h"

namespace Main {

namespace {
bool g_isFirebaseInited = false;

void OnDependencies(manna::crash::DependencyStatus status) {
    if (status != manna::crash::DependencyStatus::Available) {
        WLog::Warn(fmt::format("Could not resolve all Firebase dependencies: {0}",
                               manna::crash::ToString(status)));
        return;
    }
    manna::crash::App::DefaultInstance();
    g_isFirebaseInited = true;
    manna::crash::Reporter::SetReportUncaughtExceptionsAsFatal(true);
}
// The continuation runs on the main thread, in the frame the check completes.
manna::tasks::Task<void> CheckDependencies() {
    OnDependencies(co_await manna::crash::CheckAndFixDependenciesAsync());
}
}  // namespace

bool FirebaseStartup::IsFirebaseInited() {
    return g_isFirebaseInited;
}

void FirebaseStartup::Awake() {
    g_isFirebaseInited = false;
    manna::engine::Engine::Require().scheduler().Spawn(CheckDependencies(), "FirebaseStartup");
    // A static handler: the subscription is never removed and must not
    // outlive a component.
    manna::engine::Engine::Require().log().logMessageReceived().Add(
        &FirebaseStartup::OnReceiveLogMessage);
}

void FirebaseStartup::OnReceiveLogMessage(const std::string& condition,
                                          const std::string& stackTrace,
                                          manna::engine::LogType type) {
    if (type != manna::engine::LogType::Error || !g_isFirebaseInited)
        return;
    try {
        manna::crash::Reporter::RecordException(
            manna::crash::ReportedException("Msg:" + condition + ",Stack:" + stackTrace));
    } catch (...) {
        // Logging must never fail because of the reporter.
    }
}

}  // namespace Main

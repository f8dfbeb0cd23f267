#include "bridge/JavaHost.h"

#include <charconv>
#include <filesystem>

#include "bridge/AndroidAppBase.h"
#include "bridge/HostWarmUp.h"
#include "platform/core/InstallPaths.h"
#include "platform/framework/Log.h"
#include "platform/java/JavaClass.h"

namespace MobileApp {

bool JavaHost::IsWanted(const manna::framework::Settings& settings) {
    // A missing key counts as empty, so no JVM starts. The match is exact: "Java" is refused.
    const std::string kind = settings.GetString("host.kind", "empty");
    if (kind != "java" && kind != "empty")
        throw manna::framework::SettingsError("Settings '" + settings.sourceName() +
                                              "': key 'host.kind' must be java or empty, found '" +
                                              kind + "'");
    return kind == "java";
}

void JavaHost::StartFromSettings(const manna::framework::Settings& settings) {
    if (IsWanted(settings))
        Start(FromSettings(settings));
}

namespace {

// "TYPE:INDEX": a type without blanks or controls, a whole-number index >= 0.
bool IsShortcutSetting(const std::string& text) {
    // The last colon splits the text, so a type may hold colons itself: "a:b:2" is type "a:b" with
    // index 2.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || text.size() > 256)
        return false;
    for (size_t i = 0; i < colon; ++i)
        if (static_cast<unsigned char>(text[i]) <= ' ')
            return false;
    int32_t index = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data() + colon + 1, end, index);
    // All of the rest must be the number: "open:3x" stops before the end, "open:2147483648"
    // overflows and "open:-1" is negative, so each is refused.
    return error == std::errc() && last == end && index >= 0;
}

}  // namespace

JavaHost::Options JavaHost::FromSettings(const manna::framework::Settings& settings) {
    Options options;
    options.classPath = settings.GetPath("host.classPath", "");
    if (settings.GetString("host.classPath", "").empty())
        options.classPath = DefaultClassPath();
    options.playerClass = settings.GetString("host.playerClass", options.playerClass);
    if (!settings.GetString("host.remoteConfigFile", "").empty())
        options.remoteConfigFile = settings.GetPath("host.remoteConfigFile", "");
    options.jvmOptions = settings.GetStringList("host.jvmOptions");
    // The JVM's own fatal-error file goes with the crash reports (or into
    // the cache folder), never into the current folder.
    options.errorFolder = settings.GetPath("crash.reportsFolder", "");
    if (options.errorFolder.empty())
        options.errorFolder = settings.GetPath("resource.cacheFolder", "cache");
    options.launchShortcut = settings.GetString("host.launchShortcut", "");
    if (!options.launchShortcut.empty() && !IsShortcutSetting(options.launchShortcut))
        throw manna::framework::SettingsError(
            "Settings '" + settings.sourceName() +
            "': key 'host.launchShortcut' must be TYPE:INDEX with a whole-number index, found '" +
            options.launchShortcut + "'");
    return options;
}

void JavaHost::Start(const Options& options) {
    manna::java::JvmOptions jvm;
    jvm.classPath = options.classPath;
    jvm.options = options.jvmOptions;
    if (!options.errorFolder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.errorFolder, ec);
        jvm.options.push_back(
            "-XX:ErrorFile=" +
            (std::filesystem::path(options.errorFolder) / "hs_err_pid%p.log").string());
    }
    if (!options.remoteConfigFile.empty())
        jvm.options.push_back("-Dmanna.host.remoteConfig=" + options.remoteConfigFile);
    if (!options.launchShortcut.empty())
        jvm.options.push_back("-Dmanna.host.launchShortcut=" + options.launchShortcut);
    manna::java::Jvm::Start(jvm);
    // Host threads are attached natively and find application classes only
    // through the application's loader, taken here on the starting thread.
    manna::java::JavaClass::UseClassLoaderOf(options.playerClass);
    AndroidAppBase::PlayerClass = options.playerClass;
    HostWarmUp::Start(options.playerClass);
    manna::framework::Log::Info("Java host started: class path '" + options.classPath + "'");
}

bool JavaHost::IsRunning() {
    return manna::java::Jvm::IsRunning();
}

std::string JavaHost::DefaultClassPath() {
    return manna::core::DefaultHostJar();
}

}  // namespace MobileApp

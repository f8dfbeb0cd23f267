#include "bridge/JavaHost.h"

#include "bridge/AndroidAppBase.h"
#include "platform/core/InstallPaths.h"
#include "platform/framework/Log.h"

namespace MobileApp {

bool JavaHost::IsWanted(const manna::framework::Settings& settings) {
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

JavaHost::Options JavaHost::FromSettings(const manna::framework::Settings& settings) {
    Options options;
    options.classPath = settings.GetPath("host.classPath", "");
    if (settings.GetString("host.classPath", "").empty())
        options.classPath = DefaultClassPath();
    options.playerClass = settings.GetString("host.playerClass", options.playerClass);
    if (!settings.GetString("host.remoteConfigFile", "").empty())
        options.remoteConfigFile = settings.GetPath("host.remoteConfigFile", "");
    options.jvmOptions = settings.GetStringList("host.jvmOptions");
    return options;
}

void JavaHost::Start(const Options& options) {
    manna::java::JvmOptions jvm;
    jvm.classPath = options.classPath;
    jvm.options = options.jvmOptions;
    if (!options.remoteConfigFile.empty())
        jvm.options.push_back("-Dmanna.host.remoteConfig=" + options.remoteConfigFile);
    manna::java::Jvm::Start(jvm);
    AndroidAppBase::PlayerClass = options.playerClass;
    manna::framework::Log::Info("Java host started: class path '" + options.classPath + "'");
}

bool JavaHost::IsRunning() {
    return manna::java::Jvm::IsRunning();
}

std::string JavaHost::DefaultClassPath() {
    return manna::core::DefaultHostJar();
}

}  // namespace MobileApp

#include "bridge/JavaHost.h"

#include "bridge/AndroidAppBase.h"

#ifndef MANNA_HOST_JAR
#define MANNA_HOST_JAR ""
#endif

namespace MobileApp {

bool JavaHost::IsWanted(const manna::framework::Settings& settings) {
    return settings.GetString("host.kind", "empty") == "java";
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
}

bool JavaHost::IsRunning() {
    return manna::java::Jvm::IsRunning();
}

std::string JavaHost::DefaultClassPath() {
    return MANNA_HOST_JAR;
}

}  // namespace MobileApp

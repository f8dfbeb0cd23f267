#pragma once
// Starts the reference native host: the embedded JVM with the host jar on its
// class path, configured from the settings' "host" section:
//   "kind": "java" | "empty"      which bridge the run is meant to use
//   "classPath": "..."            the host jar(s); empty: the jar of this build
//   "playerClass": "..."          the class holding "currentActivity"
//   "remoteConfigFile": "..."     remote-config values the host answers with
//   "jvmOptions": ["..."]         extra JVM options
//   "launchShortcut": "TYPE:INDEX" the app starts as if from the home-screen
//                                 shortcut of that type and item index
// Main thread, before MobileBase::Init(false).

#include <string>
#include <vector>

#include "platform/framework/Settings.h"
#include "platform/java/Jvm.h"

namespace MobileApp {

class JavaHost {
public:
    JavaHost() = delete;

    struct Options {
        std::string classPath;
        std::string playerClass = "manna.host.Player";
        std::string remoteConfigFile;
        std::vector<std::string> jvmOptions;
        std::string launchShortcut;  // "TYPE:INDEX"; empty: a plain launch
        std::string errorFolder;     // where the JVM writes its fatal-error file
    };

    // Whether the settings ask for the Java host ("host.kind" is "java");
    // another kind is a SettingsError naming the key.
    static bool IsWanted(const manna::framework::Settings& settings);
    // Starts the Java host when the settings ask for it. The game logic then
    // calls MobileBase::Init(!JavaHost::IsRunning()).
    static void StartFromSettings(const manna::framework::Settings& settings);
    // Raises SettingsError naming the key for a malformed "launchShortcut".
    static Options FromSettings(const manna::framework::Settings& settings);
    // Starts (or attaches to) the JVM. Raises manna::java::JavaError when no
    // JVM can be started, e.g. a bad option.
    static void Start(const Options& options);
    static bool IsRunning();
    // The host jar built with this shell.
    static std::string DefaultClassPath();
};

}  // namespace MobileApp

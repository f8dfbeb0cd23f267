// A settings file on arbitrary bytes: it is read, and every section the
// start-up reads from it is read, or SettingsError says what was wrong;
// nothing else escapes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "boot/BootRuntime.h"
#include "bridge/JavaHost.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Settings.h"

// Parses the input once as a settings text, then hands the resulting object to four independent
// section readers. A SettingsError from the parse ends the run normally, and one from a reader
// ends only that reader. Any other exception type leaves the function and so counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Being static, the engine is built once and shared by all inputs, and the lambdas below can
    // name it without capturing it.
    static manna::engine::Engine engine;
    using manna::framework::Settings;
    using manna::framework::SettingsError;
    try {
        const Settings settings =
            Settings::Parse(std::string(reinterpret_cast<const char*>(data), size), "fuzz.json");
        // The unary plus turns each captureless lambda into a plain function pointer, giving the
        // list the single element type it needs.
        const auto sections = {
            +[](const Settings& s) { (void)manna::boot::BootRuntime::EngineParamsFrom(s); },
            +[](const Settings& s) {
                (void)manna::assets::ResourceModule::ParamsFromSettings(s, engine);
            },
            +[](const Settings& s) { (void)MobileApp::JavaHost::FromSettings(s); },
            +[](const Settings& s) {
                for (const char* key : {"updateData.enabled", "resource.updatableWhilePlaying"})
                    (void)s.GetBool(key, false);
                for (const char* key :
                     {"updateData.androidURL", "updateData.iosURL", "updateData.url",
                      "code.mainLogicAssembly", "crash.endpoint", "log.minimumLevel"})
                    (void)s.GetString(key, "");
                for (const char* key : {"code.logicAssemblies", "code.metadataAssemblies"})
                    (void)s.GetStringList(key);
                (void)s.GetInt("crash.dependencyStatus", 0);
                (void)s.GetPath("crash.reportsFolder", "");
            },
        };
        for (const auto section : sections) {
            // Each section has its own try block, so a bad value in the first one does not keep
            // the later ones from running.
            try {
                section(settings);
            } catch (const SettingsError&) {
            }
        }
    } catch (const SettingsError&) {
    }
    return 0;
}

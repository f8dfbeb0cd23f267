/*
 * Builds one quick-action manager, makes sure its shortcut is enabled, initializes it and then
 * connects it to the engine's pause and focus events. The manager lives behind a function-local
 * pointer that RunDeviceServices fills and Manager reads. The live-activity requests come last and
 * do not depend on the manager.
 */
#include "device/DeviceServicesDemo.h"

#include "device/LiveActivityBridge.h"
#include "device/QuickActionManager.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Log.h"

namespace QuickActionPlugin::Demo {

namespace {

using manna::framework::Log;

// Returned by reference so that RunDeviceServices can assign the pointer through the call.
QuickActionManager*& Instance() {
    // Never destroyed: the engine's listeners may still call it at exit.
    static QuickActionManager* manager = nullptr;
    return manager;
}

void ForwardTransitions(QuickActionManager& manager) {
    auto& application = manna::engine::Engine::Require().application();
    // Each listener acts on one half of its event: pausing reports the background here, and
    // gaining focus reports the foreground below. Resuming and losing focus are ignored.
    application.AddPauseListener([&manager](bool paused) {
        if (paused)
            manager.OnApplicationEnterBackground();
    });
    application.AddFocusListener([&manager](bool hasFocus) {
        if (hasFocus)
            manager.OnApplicationEnterForeground();
    });
}

void RequestLiveActivities() {
    LiveActivityBridge::StartLiveActivityType3(
        std::vector<std::string>{"M", "T", "W", "T", "F", "S", "S"},
        std::vector<int32_t>{1, 1, 0, 1, 0, 0, 0});
    LiveActivityBridge::StartLiveActivityType1("Daily verse", "Psalm 23:1", "dove", "sun", "3/7",
                                               "parchment");
    LiveActivityBridge::StartLiveActivityType2();
}

}  // namespace

QuickActionManager* Manager() {
    return Instance();
}

void RunDeviceServices() {
    // The pointer is never cleared, so the listeners are added once; a second pair would report
    // each transition twice.
    if (Instance())
        return;
    Instance() = new QuickActionManager(std::nullopt, true);
    QuickActionManager& manager = *Instance();
    if (manager.IsQuickActionEnabled()) {
        Log::Info("[DeviceServices] The player's choice was kept: the shortcut is on");
    } else {
        // Before Initialize, so the enable waits for the items and the host.
        Log::Info("[DeviceServices] First start: the player turns the shortcut on");
        manager.SetQuickActionEnabled(true);
    }
    manager.Initialize();
    manager.DebugPrintCurrentState();
    ForwardTransitions(manager);
    RequestLiveActivities();
}

}  // namespace QuickActionPlugin::Demo

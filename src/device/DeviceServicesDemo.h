#pragma once
// The device services as the sample game logic uses them: a quick-action
// manager over the native host (the reference host must already run when the
// settings ask for it; without one the manager logs why and carries on), the
// player's choice turned on at the first start and kept by the store after
// that, the application's background and foreground transitions forwarded
// from the engine's pause and focus events, the shortcut's state printed, and
// a few live-activity requests. Main thread.

namespace QuickActionPlugin {
class QuickActionManager;
}

namespace QuickActionPlugin::Demo {

// Starts the demo once; a second call does nothing. Needs a current engine.
void RunDeviceServices();
// The demo's manager; null before RunDeviceServices.
QuickActionManager* Manager();

}  // namespace QuickActionPlugin::Demo

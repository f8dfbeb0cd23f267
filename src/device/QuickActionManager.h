#pragma once
// The managed side of the home-screen quick action: holds the items, pushes
// them to the host's native quick-action manager, persists the player's
// on/off choice ("QuickActionEnabled", 1 = on), applies an enable that came
// too early once items and the native side are ready, refreshes the shortcut
// when the app goes to the background, and hands a launch intent that came
// from the shortcut to the native side once.
//
// A plain object: the game logic constructs it, calls Initialize and forwards
// the application's background and foreground transitions. Every native call
// goes through the Java interop layer; a native failure is logged as an error
// and never reaches the caller. A set-up that fails (no native side) is said
// once per run; the retries at each trip to the background and back give at
// most a debug line. Main thread only.

#include <cstdint>
#include <string>

#include "device/QuickActionItem.h"
#include "platform/java/JavaObject.h"

namespace QuickActionPlugin {

class QuickActionManager {
public:
    static constexpr const char* PREF_KEY_QUICK_ACTION_ENABLED = "QuickActionEnabled";

    // Absent or empty `items` keep the default items. Sends nothing yet.
    explicit QuickActionManager(QuickActionItems items = std::nullopt,
                                bool enableDetailedLogging = false);

    void Initialize();
    void OnApplicationEnterBackground();
    void OnApplicationEnterForeground();
    void RotateToNextMessage();
    int32_t GetCurrentMessageIndex();
    std::string GetCurrentMessage();
    void DebugPrintCurrentState();
    void SetQuickActionEnabled(bool enabled);
    bool IsQuickActionEnabled() const;
    void SetDebugLoggingEnabled(bool enabled);
    void SetItems(QuickActionItems items, bool applyNow);
    // True only when running on Android.
    static bool IsPluginAvailable();

    QuickActionItems quickActionItems;

    bool isInitialized() const { return isInitialized_; }
    bool pendingEnableRequested() const { return pendingEnableRequested_; }

private:
    enum class LogLevel { Warning, Error };
    void LogDebug(const std::string& message) const;
    // At its level the first time this run, then as a debug line.
    void SayOncePerRun(LogLevel level, const std::string& message) const;
    void LoadPersistedSettings();
    void SyncSettingsToNative(bool enabled);
    void InitializeNativeBridge();
    void SyncItemsToNative();
    void TryHandlePendingQuickActionIntent();
    bool HasItems() const;
    // Runs one native call outside the guarded steps; a failure is logged
    // with the call's name. False when it failed.
    template <typename Fn>
    bool Native(const char* call, Fn&& fn);
    // Remembers an intent the native side handled, so it is never handed over again.
    bool AlreadyHandled(const manna::java::JavaObject& intent) const;

    bool enableDetailedLogging_;
    manna::java::JavaObject nativeManager_;
    manna::java::JavaObject currentActivity_;
    manna::java::JavaObject handledIntent_;
    bool isInitialized_ = false;
    bool pendingEnableRequested_ = false;
};

}  // namespace QuickActionPlugin

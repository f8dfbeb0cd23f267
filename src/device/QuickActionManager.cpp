#include "device/QuickActionManager.h"

#include <fmt/format.h>

#include <exception>
#include <set>
#include <stdexcept>
#include <vector>

#include "bridge/AndroidAppBase.h"
#include "bridge/HostWarmUp.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Log.h"
#include "platform/java/JavaClass.h"

namespace QuickActionPlugin {

namespace {

using manna::framework::Log;
using manna::java::JavaClass;
using manna::java::JavaObject;

constexpr const char* kPrefix = "[QuickActionManager] ";
// The engine's name, as the debug lines give it.
constexpr const char* kEngineWord = "Manna";
constexpr const char* kShortcutType = "shortcut_type";
constexpr const char* kConfigIndex = "configIndex";

const char* BoolText(bool value) {
    return value ? "True" : "False";
}

// The native manager ships in the package of the player's main activity.
std::string NativeClassFor(const JavaObject& activity) {
    // The package is cut from the activity's own class name, so no application id is fixed here.
    // "com.example.game.MainActivity" gives "com.example.game.QuickActionManager"; a name without
    // a dot gives plain "QuickActionManager".
    const std::string activityClass = activity.ClassName();
    const size_t dot = activityClass.rfind('.');
    const std::string package = dot == std::string::npos ? "" : activityClass.substr(0, dot + 1);
    return package + "QuickActionManager";
}

// The game's first frame initialises the manager: its class is prepared with
// the host, before the game starts.
const bool kNamedToTheWarmUp = [] {
    // The class name depends on the activity's package, so a function that works it out is
    // registered instead of a fixed string. InitializeNativeBridge uses the same function, which
    // keeps the prepared class and the one looked up identical.
    MobileApp::HostWarmUp::AlsoPrepare(
        [](const JavaObject& activity) -> std::optional<std::string> {
            return NativeClassFor(activity);
        });
    return true;
}();

// Without a native side every trip to the background tries the set-up again;
// its failure, and each warning that follows from it, is said at its level
// once per run (per engine), then only as a debug line.
bool FirstTimeThisRun(const std::string& what) {
    static uint64_t engineId = 0;
    static std::set<std::string> said;
    const auto* engine = manna::engine::Engine::Current();
    const uint64_t id = engine ? engine->id() : 0;
    if (id != engineId) {
        engineId = id;
        said.clear();
    }
    return said.insert(what).second;
}

manna::engine::KeyValueStore& Store() {
    return manna::engine::Engine::Require().keyValueStore();
}

}  // namespace

// The defaults are in place before the argument is looked at, so HasItems holds after
// construction. A non-empty list replaces them whole, even when its entries are absent.
QuickActionManager::QuickActionManager(QuickActionItems items, bool enableDetailedLogging)
    : quickActionItems(DefaultQuickActionItems()), enableDetailedLogging_(enableDetailedLogging) {
    if (items && !items->empty())
        quickActionItems = std::move(items);
}

bool QuickActionManager::IsPluginAvailable() {
    // Current may be null when no engine is running; that counts as unavailable.
    const auto* engine = manna::engine::Engine::Current();
    return engine && engine->platform() == manna::engine::RuntimePlatform::Android;
}

void QuickActionManager::LogDebug(const std::string& message) const {
    if (enableDetailedLogging_)
        Log::Info(kPrefix + message);
}

void QuickActionManager::SayOncePerRun(LogLevel level, const std::string& message) const {
    if (!FirstTimeThisRun(message)) {
        LogDebug(message);
        return;
    }
    if (level == LogLevel::Error)
        Log::Error(kPrefix + message);
    else
        Log::Warning(kPrefix + message);
}

// Counts entries, not their contents: a list holding one absent item still has items.
bool QuickActionManager::HasItems() const {
    return quickActionItems && !quickActionItems->empty();
}

template <typename Fn>
bool QuickActionManager::Native(const char* step, Fn&& fn) {
    // The native side is outside the shell: its failures are logged here and
    // never reach the game logic.
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        Log::Error(fmt::format("{}{} failed: {}", kPrefix, step, e.what()));
        return false;
    }
}

// Android's getIntent keeps returning the same intent until the activity is given another, so each
// return to the foreground can meet one already dealt with. Until the first success handledIntent_
// is empty and nothing matches.
bool QuickActionManager::AlreadyHandled(const JavaObject& intent) const {
    return handledIntent_ && handledIntent_.Same(intent);
}

void QuickActionManager::Initialize() {
    LogDebug(fmt::format("Manual initialize called by {}.", kEngineWord));
    InitializeNativeBridge();
    LoadPersistedSettings();
    SyncItemsToNative();
    if (!nativeManager_) {
        SayOncePerRun(LogLevel::Error, "Android native manager not initialized.");
        return;  // not initialised: the next background transition tries again
    }
    if (!Native("Initialize", [&] { nativeManager_.Call<void>("initialize"); }))
        return;
    TryHandlePendingQuickActionIntent();
    isInitialized_ = true;
}

void QuickActionManager::InitializeNativeBridge() {
    try {
        if (!IsPluginAvailable())
            throw std::runtime_error("the quick-action plugin runs on Android only");
        const JavaObject activity = JavaClass::Find(MobileApp::AndroidAppBase::PlayerClass)
                                        .GetStatic<JavaObject>("currentActivity");
        if (!activity)
            throw std::runtime_error("the player has no current activity");
        currentActivity_ = activity;
        const JavaObject manager = JavaClass::Find(NativeClassFor(activity))
                                       .CallStatic<JavaObject>("getInstance", activity);
        if (!manager)
            throw std::runtime_error("getInstance answered null");
        nativeManager_ = manager;
        LogDebug("Android native bridge initialized successfully.");
        SyncSettingsToNative(IsQuickActionEnabled());
    } catch (const std::exception& e) {
        SayOncePerRun(LogLevel::Error,
                      std::string("Failed to initialize Android native bridge: ") + e.what());
    }
}

void QuickActionManager::LoadPersistedSettings() {
    const bool enabled = IsQuickActionEnabled();
    LogDebug(fmt::format("Loaded persisted settings - QuickAction: {}", BoolText(enabled)));
    Native("Initialize", [&] { SyncSettingsToNative(enabled); });
}

void QuickActionManager::SyncSettingsToNative(bool enabled) {
    if (!nativeManager_) {
        if (enableDetailedLogging_)
            SayOncePerRun(LogLevel::Warning,
                          "Native manager not ready, settings will sync when initialized");
        return;
    }
    nativeManager_.Call<void>("setQuickActionEnabled", enabled);
    nativeManager_.Call<void>("setDebugLoggingEnabled", enableDetailedLogging_);
}

void QuickActionManager::SyncItemsToNative() {
    if (!HasItems()) {
        LogDebug("No quickActionItems to sync");
        return;
    }
    // The native call takes four parallel arrays, one entry per item. An absent item becomes four
    // empty strings instead of being dropped, so positions match quickActionItems: with items A,
    // absent, C, index 2 means C on both sides, which GetCurrentMessage relies on.
    std::vector<std::string> titles, types, icons, messages;
    for (const auto& item : *quickActionItems) {
        titles.push_back(item ? item->title : "");
        types.push_back(item ? item->type : "");
        icons.push_back(item ? item->iconName : "");
        messages.push_back(item ? item->message : "");
    }
    if (!nativeManager_)
        return;
    // A failed push keeps a deferred enable for the next sync.
    Native("Items sync", [&] {
        // Configuration goes first, so a deferred enable acts on the new items. The flag is
        // cleared only after all three calls succeed.
        nativeManager_.Call<void>("setConfigurationData", titles, types, icons, messages);
        if (!pendingEnableRequested_)
            return;
        nativeManager_.Call<void>("setQuickActionEnabled", true);
        nativeManager_.Call<void>("updateQuickAction");
        pendingEnableRequested_ = false;
        LogDebug("Pending enable applied after items sync (Android)");
    });
}

void QuickActionManager::TryHandlePendingQuickActionIntent() {
    if (!nativeManager_ || !currentActivity_)
        return;
    try {
        const JavaObject intent = currentActivity_.Call<JavaObject>("getIntent");
        if (!intent || AlreadyHandled(intent))
            return;
        const bool handled = nativeManager_.Call<bool>("handleQuickAction", intent);
        LogDebug(fmt::format("Pending launch intent handled by native: {}", BoolText(handled)));
        if (!handled)
            return;
        // Recorded before the extras are removed and the shortcut is updated, so that an exception
        // from those calls cannot cause a second handover.
        handledIntent_ = intent;
        intent.Call<void>("removeExtra", kShortcutType);
        intent.Call<void>("removeExtra", kConfigIndex);
        nativeManager_.Call<void>("updateQuickAction");
    } catch (const std::exception& e) {
        Log::Error(std::string(kPrefix) + "Error handling pending Quick Action: " + e.what());
    }
}

void QuickActionManager::SetQuickActionEnabled(bool enabled) {
    LogDebug(fmt::format("Setting Quick Action enabled to: {}", BoolText(enabled)));
    Store().SetInt(PREF_KEY_QUICK_ACTION_ENABLED, enabled ? 1 : 0);
    // Durable soon, on the store's worker: the frame never waits on the disk.
    Store().SaveInBackground();
    if (!enabled) {
        // The player's last choice wins over an enable still waiting.
        pendingEnableRequested_ = false;
    } else if (!HasItems() || !isInitialized_) {
        pendingEnableRequested_ = true;
        LogDebug("Enable deferred until items are provided and native is ready");
        return;
    }
    if (!nativeManager_)
        return;
    Native("SetQuickActionEnabled", [&] {
        nativeManager_.Call<void>("setQuickActionEnabled", enabled);
        if (enabled)
            nativeManager_.Call<void>("updateQuickAction");
    });
}

// A choice never stored reads as 0, so the quick action is off until the player enables it.
bool QuickActionManager::IsQuickActionEnabled() const {
    return Store().GetInt(PREF_KEY_QUICK_ACTION_ENABLED, 0) == 1;
}

void QuickActionManager::OnApplicationEnterBackground() {
    LogDebug("OnApplicationEnterBackground called");
    if (!isInitialized_) {
        SayOncePerRun(LogLevel::Warning, "Not initialized yet, calling Initialize() first.");
        Initialize();
        return;
    }
    LogDebug("Application entering background - ensuring Quick Action state is correct.");
    if (pendingEnableRequested_) {
        LogDebug("Skip update in background due to pending enable without items.");
        return;
    }
    if (!nativeManager_) {
        Log::Warning(std::string(kPrefix) +
                     "nativeManager is null in OnApplicationEnterBackground");
        return;
    }
    Native("OnApplicationEnterBackground", [&] {
        LogDebug(fmt::format("Index before background update: {}",
                             nativeManager_.Call<int32_t>("getCurrentMessageIndex")));
        nativeManager_.Call<void>("updateQuickAction");
        LogDebug("Called updateQuickAction on native (Android)");
        LogDebug(fmt::format("Index after background update: {}",
                             nativeManager_.Call<int32_t>("getCurrentMessageIndex")));
    });
}

void QuickActionManager::OnApplicationEnterForeground() {
    LogDebug("Application entering foreground.");
    try {
        if (!nativeManager_ || !currentActivity_) {
            SayOncePerRun(LogLevel::Warning, fmt::format("nativeManager={}, currentActivity={}",
                                                         BoolText(bool(nativeManager_)),
                                                         BoolText(bool(currentActivity_))));
            return;
        }
        const JavaObject intent = currentActivity_.Call<JavaObject>("getIntent");
        if (!intent) {
            LogDebug("Intent is null");
            return;
        }
        if (AlreadyHandled(intent)) {
            LogDebug("Launch intent already handled");
            return;
        }
        const auto type = intent.Call<std::optional<std::string>>("getStringExtra", kShortcutType);
        const int32_t index = intent.Call<int32_t>("getIntExtra", kConfigIndex, int32_t{-1});
        LogDebug(fmt::format("Intent params - shortcut_type: {}, configIndex: {}",
                             type.value_or(""), index));
        LogDebug(fmt::format("Index before handleQuickAction: {}",
                             nativeManager_.Call<int32_t>("getCurrentMessageIndex")));
        const bool handled = nativeManager_.Call<bool>("handleQuickAction", intent);
        // Remembered at once: a failure below must not let it be handled again.
        if (handled)
            handledIntent_ = intent;
        LogDebug(fmt::format("Launch intent handled by native: {}", BoolText(handled)));
        LogDebug(fmt::format("Index after handleQuickAction: {}",
                             nativeManager_.Call<int32_t>("getCurrentMessageIndex")));
        if (handled) {
            intent.Call<void>("removeExtra", kShortcutType);
            intent.Call<void>("removeExtra", kConfigIndex);
            LogDebug("Removed intent extras to prevent duplicate handling");
        }
    } catch (const std::exception& e) {
        Log::Error(std::string(kPrefix) + "Error handling foreground Quick Action: " + e.what());
    }
}

void QuickActionManager::RotateToNextMessage() {
    if (!isInitialized_) {
        Log::Warning(std::string(kPrefix) + "Not initialized yet.");
        return;
    }
    LogDebug(fmt::format("Manual rotation triggered by {}.", kEngineWord));
    if (nativeManager_)
        Native("RotateToNextMessage", [&] { nativeManager_.Call<void>("rotateToNextMessage"); });
}

// Returns 0 without a manager or after a failed call, the same value as for the first item.
int32_t QuickActionManager::GetCurrentMessageIndex() {
    int32_t index = 0;
    if (nativeManager_)
        Native("GetCurrentMessageIndex",
               [&] { index = nativeManager_.Call<int32_t>("getCurrentMessageIndex"); });
    return index;
}

std::string QuickActionManager::GetCurrentMessage() {
    if (!HasItems())
        return "";
    const int32_t index = GetCurrentMessageIndex();
    // The index comes from the native side and need not fit the current list: with two items,
    // index 3 gives an empty string. The negative test comes first because -1 cast to size_t would
    // be huge.
    if (index < 0 || static_cast<size_t>(index) >= quickActionItems->size())
        return "";
    const auto& item = (*quickActionItems)[static_cast<size_t>(index)];
    return item ? item->message : "";
}

void QuickActionManager::DebugPrintCurrentState() {
    // The native dump is requested whatever the logging flag; the summary below appears only with
    // detailed logging on.
    if (nativeManager_)
        Native("DebugPrintCurrentState",
               [&] { nativeManager_.Call<void>("debugPrintCurrentState"); });
    const int32_t index = GetCurrentMessageIndex();
    LogDebug(fmt::format("{} State - Initialized: {}, Current Index: {}, Current Message: {}",
                         kEngineWord, BoolText(isInitialized_), index, GetCurrentMessage()));
}

void QuickActionManager::SetDebugLoggingEnabled(bool enabled) {
    // Kept here even without a manager; SyncSettingsToNative passes it on once there is one.
    enableDetailedLogging_ = enabled;
    if (nativeManager_)
        Native("SetDebugLoggingEnabled",
               [&] { nativeManager_.Call<void>("setDebugLoggingEnabled", enabled); });
}

// Unlike the constructor, an absent or empty list is stored as given and does not bring back the
// defaults. The sync then sends nothing, so the native side keeps its earlier configuration. A
// non-empty list also triggers a waiting enable, whatever applyNow says.
void QuickActionManager::SetItems(QuickActionItems items, bool applyNow) {
    quickActionItems = std::move(items);
    SyncItemsToNative();
    if (applyNow && nativeManager_)
        Native("SetItems", [&] { nativeManager_.Call<void>("updateQuickAction"); });
}

}  // namespace QuickActionPlugin

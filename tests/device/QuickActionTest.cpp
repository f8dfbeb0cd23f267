// The quick-action manager without a JVM, its persisted choice, and its items.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceServicesDemo.h"
#include "device/QuickActionManager.h"
#include "platform/engine/Engine.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using manna::engine::LogType;
using QuickActionPlugin::QuickActionItem;
using QuickActionPlugin::QuickActionManager;

namespace {

std::unique_ptr<manna::engine::Engine> MakeEngine(manna::testing::LogCapture* logged,
                                                  const std::string& store = {}) {
    manna::engine::EngineParams params;
    params.keyValueStorePath = store;
    auto engine = std::make_unique<manna::engine::Engine>(params);
    logged->Attach(engine->log());
    return engine;
}

// The captured lines, each after "E ", "W " or "I " for its type.
std::vector<std::string> Marked(const manna::testing::LogCapture& logged) {
    std::vector<std::string> out;
    for (const auto& line : logged.Lines())
        out.push_back(std::string(line.type == LogType::Error     ? "E "
                                  : line.type == LogType::Warning ? "W "
                                                                  : "I ") +
                      line.text);
    return out;
}

}  // namespace

// Without a JVM the manager must log why, never crash or raise, skip every
// native call, and answer its queries from the managed side.
TEST(QuickActionWithoutJvm, LogsTheFailureAndCarriesOn) {
    manna::testing::LogCapture logged;
    auto engine = MakeEngine(&logged);
    QuickActionManager manager(std::nullopt, true);
    manager.Initialize();
    manager.OnApplicationEnterForeground();
    manager.RotateToNextMessage();
    EXPECT_FALSE(manager.isInitialized());
    EXPECT_EQ(manager.GetCurrentMessageIndex(), 0);
    EXPECT_EQ(manager.GetCurrentMessage(), "Your presence makes this game special!");
    EXPECT_EQ(Marked(logged),
              (std::vector<std::string>{
                  "I [QuickActionManager] Manual initialize called by Manna.",
                  "E [QuickActionManager] Failed to initialize Android native bridge: No "
                  "Java VM is running",
                  "I [QuickActionManager] Loaded persisted settings - QuickAction: False",
                  "W [QuickActionManager] Native manager not ready, settings will sync "
                  "when initialized",
                  "E [QuickActionManager] Android native manager not initialized.",
                  "I [QuickActionManager] Application entering foreground.",
                  "W [QuickActionManager] nativeManager=False, currentActivity=False",
                  "W [QuickActionManager] Not initialized yet."}));
}

// Without a native side every trip to the background and back tries the
// set-up again: its failure is said once per run (two errors, each warning
// once), and the retries give only debug lines.
TEST(QuickActionWithoutJvm, FailedSetUpIsSaidOncePerRun) {
    manna::testing::LogCapture logged;
    auto engine = MakeEngine(&logged);
    QuickActionPlugin::Demo::RunDeviceServices();
    for (int trip = 0; trip < 3; ++trip) {
        engine->Step(1.0f / 60);
        engine->application().EnterBackground();
        engine->Step(1.0f / 60);
        engine->application().EnterForeground();
        engine->Step(1.0f / 60);
    }
    std::vector<std::string> errors, warnings;
    size_t retries = 0;
    for (const auto& line : Marked(logged)) {
        if (line.starts_with("E "))
            errors.push_back(line);
        if (line.starts_with("W "))
            warnings.push_back(line);
        if (line.starts_with("I ") && line.find("Failed to initialize") != std::string::npos)
            ++retries;
    }
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "E [QuickActionManager] Failed to initialize Android native bridge: No "
                          "Java VM is running",
                          "E [QuickActionManager] Android native manager not initialized."}));
    std::vector<std::string> distinct = warnings;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(warnings.size(), distinct.size());
    EXPECT_EQ(retries, 3u);  // one debug line per trip
}

// Off Android the plugin is unavailable and the bridge set-up says so.
TEST(QuickActionWithoutJvm, OffAndroidThePluginIsUnavailable) {
    manna::engine::EngineParams params;
    params.platform = manna::engine::RuntimePlatform::LinuxPlayer;
    manna::engine::Engine engine(params);
    manna::testing::LogCapture logged(engine.log());
    EXPECT_FALSE(QuickActionManager::IsPluginAvailable());
    QuickActionManager(std::nullopt, false).Initialize();
    ASSERT_FALSE(logged.Texts().empty());
    EXPECT_EQ(logged.Texts().front(),
              "[QuickActionManager] Failed to initialize Android native bridge: the quick-action "
              "plugin runs on Android only");
}

// The player's choice must survive reopening the store's file, and only a
// stored 1 may count as enabled.
TEST(QuickActionPersistence, ChoiceSurvivesReopeningAndOnlyOneMeansEnabled) {
    manna::testing::TempDir dir;
    const std::string file = dir.File("prefs.sqlite");
    manna::testing::LogCapture logged;
    {
        auto engine = MakeEngine(&logged, file);
        QuickActionManager manager;
        EXPECT_FALSE(manager.IsQuickActionEnabled());
        manager.SetQuickActionEnabled(true);
    }
    {
        auto engine = MakeEngine(&logged, file);
        EXPECT_TRUE(QuickActionManager().IsQuickActionEnabled());
        EXPECT_EQ(engine->keyValueStore().GetInt("QuickActionEnabled"), 1);
        engine->keyValueStore().SetInt("QuickActionEnabled", 2);
    }
    auto engine = MakeEngine(&logged, file);
    logged.Clear();
    QuickActionManager manager(std::nullopt, true);
    EXPECT_FALSE(manager.IsQuickActionEnabled());
    manager.Initialize();
    EXPECT_EQ(Marked(logged).at(2),
              "I [QuickActionManager] Loaded persisted settings - QuickAction: False");
}

// The defaults must be the game's four items in order; an item is valid only
// with all four texts; its text form is "title (type)".
TEST(QuickActionItems, DefaultsValidityAndText) {
    const auto defaults = QuickActionPlugin::DefaultQuickActionItems();
    ASSERT_EQ(defaults.size(), 4u);
    EXPECT_EQ(defaults[0]->ToString(),
              "You matter to me.\xF0\x9F\xA5\xB0 (com.tessmarovine.encouragement.1)");
    EXPECT_EQ(*defaults[1], QuickActionItem("Stay for more surprises!\xF0\x9F\x8D\x80",
                                            "com.tessmarovine.encouragement.2", "star.fill",
                                            "Your presence makes this game special!"));
    EXPECT_EQ(*defaults[2], QuickActionItem("Your presence is a gift.\xF0\x9F\x99\x8F",
                                            "com.tessmarovine.encouragement.3", "heart.fill",
                                            "we've created so many wonderful memories!"));
    EXPECT_EQ(*defaults[3], QuickActionItem("Boring without you!\xF0\x9F\x98\x98",
                                            "com.tessmarovine.encouragement.4", "star.fill",
                                            "We truly value the experiences we share with you!"));
    EXPECT_EQ(defaults[0]->iconName, "heart.fill");
    EXPECT_EQ(defaults[0]->message, defaults[1]->message);
    for (const auto& item : defaults)
        EXPECT_TRUE(item->IsValid());
    EXPECT_FALSE(QuickActionItem().IsValid());
    EXPECT_FALSE(QuickActionItem("t", "type", "", "m").IsValid());
    EXPECT_EQ(QuickActionItem().ToString(), " ()");

    // An empty array given at construction keeps the defaults.
    manna::testing::LogCapture logged;
    auto engine = MakeEngine(&logged);
    QuickActionManager manager(std::vector<std::optional<QuickActionItem>>{});
    EXPECT_EQ(manager.quickActionItems, defaults);
}

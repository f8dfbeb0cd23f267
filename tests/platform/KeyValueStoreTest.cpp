#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/engine/KeyValueStore.h"
#include "support/TempDir.h"

using manna::engine::KeyValueStore;

// A value set and saved must be there when the store is opened again from its
// file, as after a restart; a deleted key must stay deleted.
TEST(KeyValueStore, ValuesSurviveReopening) {
    manna::testing::TempDir dir;
    const auto path = dir.File("prefs/prefs.sqlite");
    {
        KeyValueStore store(path);
        store.SetString("__Option_GameBgLogo_data", "1");
        store.SetInt("QuickActionEnabled", 1);
        store.SetInt("gone", 5);
        store.DeleteKey("gone");
        store.Save();
    }
    KeyValueStore reopened(path);
    EXPECT_TRUE(reopened.openError().empty());
    EXPECT_EQ(reopened.GetString("__Option_GameBgLogo_data"), "1");
    EXPECT_EQ(reopened.GetInt("QuickActionEnabled"), 1);
    EXPECT_FALSE(reopened.HasKey("gone"));
}

// The value must survive a real process restart: a child process writes and
// exits without any clean-up, the parent reads.
TEST(KeyValueStore, ValueSurvivesProcessExit) {
    manna::testing::TempDir dir;
    const auto path = dir.File("prefs.sqlite");
    const pid_t child = fork();
    if (child == 0) {
        KeyValueStore store(path);
        store.SetString("name", "value");
        store.Save();
        _exit(0);  // no destructors run
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    KeyValueStore store(path);
    EXPECT_EQ(store.GetString("name"), "value");
}

// Reads of the wrong kind or of a missing key must give the default, never a
// converted or stale value.
TEST(KeyValueStore, WrongKindOrMissingGivesDefault) {
    KeyValueStore store;
    store.SetString("s", "12");
    store.SetInt("i", 7);
    EXPECT_EQ(store.GetInt("s", -1), -1);
    EXPECT_EQ(store.GetString("i", "d"), "d");
    EXPECT_EQ(store.GetInt("missing", 3), 3);
    store.SetInt("s", 4);  // a key can change kind
    EXPECT_EQ(store.GetInt("s", -1), 4);
    store.DeleteAll();
    EXPECT_FALSE(store.HasKey("i"));
}

// Keys are data, never SQL.
TEST(KeyValueStore, KeysAreNotInterpreted) {
    KeyValueStore store;
    const std::string key = "x'); DELETE FROM prefs; --";
    store.SetString("keep", "yes");
    store.SetString(key, "v");
    EXPECT_EQ(store.GetString(key), "v");
    EXPECT_EQ(store.GetString("keep"), "yes");
}

// A store whose file cannot be opened must keep working in memory and say why.
TEST(KeyValueStore, UnopenableFileFallsBackToMemory) {
    manna::testing::TempDir dir;
    KeyValueStore store(dir.path().string());  // a folder, not a file
    EXPECT_FALSE(store.openError().empty());
    store.SetInt("k", 2);
    EXPECT_EQ(store.GetInt("k"), 2);
}

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/engine/Engine.h"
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

namespace {

// A connection of the test's own to the store's file.
struct RawDb {
    explicit RawDb(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    ~RawDb() { sqlite3_close(db); }
    std::string One(const char* sql) const {
        sqlite3_stmt* stmt = nullptr;
        std::string text = "(none)";
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
            text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return text;
    }
    bool Exec(const char* sql) const {
        return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3* db = nullptr;
};

// A value the size of which makes its write take a while: the kill can land
// in the middle of it.
std::string Value(char fill, int round) {
    return std::to_string(round) + ":" + std::string(size_t{1} << 20, fill);
}

}  // namespace

// While another connection holds the file's write lock, sets must return at
// once and be read back from memory; the worker writes them, coalesced, once
// the lock is gone, and a save makes them durable.
TEST(KeyValueStore, SetsNeverWaitOnTheFile) {
    manna::testing::TempDir dir;
    const auto path = dir.File("prefs.sqlite");
    {
        KeyValueStore first(path);
        first.SetInt("k", 1);
    }
    RawDb holder(path);
    ASSERT_TRUE(holder.Exec("BEGIN IMMEDIATE"));
    KeyValueStore store(path);
    EXPECT_EQ(store.GetInt("k"), 1);
    for (int i = 2; i <= 200; ++i)
        store.SetInt("k", i);
    store.SetString("s", "text");
    EXPECT_EQ(store.GetInt("k"), 200);
    EXPECT_EQ(store.GetString("s"), "text");
    EXPECT_EQ(store.writtenBatches(), 0u);
    EXPECT_EQ(holder.One("SELECT integer FROM prefs WHERE key = 'k'"), "1");
    ASSERT_TRUE(holder.Exec("COMMIT"));
    store.Save();
    // The first set may have gone alone; the rest are one write.
    EXPECT_LE(store.writtenBatches(), 2u);
    EXPECT_EQ(holder.One("SELECT integer FROM prefs WHERE key = 'k'"), "200");
    EXPECT_EQ(holder.One("SELECT text FROM prefs WHERE key = 's'"), "text");
}

// While the file cannot be read yet (another connection holds it), sets and
// deletes must not wait for it and read back at once; a key not set since
// waits for the file; once read, what was set before wins over the file.
TEST(KeyValueStore, SetsBeforeTheFileIsReadNeedNoWait) {
    manna::testing::TempDir dir;
    const auto path = dir.File("prefs.sqlite");
    RawDb holder(path);
    ASSERT_TRUE(
        holder.Exec("CREATE TABLE prefs (key TEXT PRIMARY KEY, text TEXT, integer "
                    "INTEGER, is_int INTEGER NOT NULL);"
                    "INSERT INTO prefs VALUES ('a', '', 1, 1), ('b', '', 2, 1), "
                    "('c', '', 3, 1)"));
    ASSERT_TRUE(holder.Exec("BEGIN EXCLUSIVE"));  // no reader gets in
    {
        KeyValueStore store(path);
        store.SetInt("a", 10);
        store.DeleteKey("b");
        store.SetString("new", "n");
        EXPECT_EQ(store.GetInt("a"), 10);
        EXPECT_FALSE(store.HasKey("b"));
        EXPECT_EQ(store.GetString("new"), "n");
        ASSERT_TRUE(holder.Exec("COMMIT"));
        EXPECT_EQ(store.GetInt("c"), 3);  // from the file, once read
        EXPECT_EQ(store.GetInt("a"), 10);
        EXPECT_FALSE(store.HasKey("b"));
        EXPECT_TRUE(store.openError().empty());
    }
    KeyValueStore reopened(path);
    EXPECT_EQ(reopened.GetInt("a"), 10);
    EXPECT_FALSE(reopened.HasKey("b"));
    EXPECT_EQ(reopened.GetInt("c"), 3);
    EXPECT_EQ(reopened.GetString("new"), "n");
}

// Deleting everything and setting again keeps only what came after, in the
// file as in memory.
TEST(KeyValueStore, DeleteAllThenSetPersistsOnlyTheNew) {
    manna::testing::TempDir dir;
    const auto path = dir.File("prefs.sqlite");
    {
        KeyValueStore store(path);
        store.SetInt("old", 1);
        store.Save();
        store.SetInt("older", 2);
        store.DeleteAll();
        store.SetString("new", "n");
        EXPECT_FALSE(store.HasKey("old"));
    }
    KeyValueStore reopened(path);
    EXPECT_FALSE(reopened.HasKey("old"));
    EXPECT_FALSE(reopened.HasKey("older"));
    EXPECT_EQ(reopened.GetString("new"), "n");
}

// A kill between a set and the flush: the file stays readable and holds the
// value saved before or the value set after, whole, never a torn one. The
// kill lands at a different moment of the worker's write each round.
TEST(KeyValueStore, KillBetweenSetAndFlushLeavesTheOldOrTheNewValue) {
    int sawNew = 0, sawOld = 0;
    for (int round = 0; round < 24; ++round) {
        manna::testing::TempDir dir;
        const auto path = dir.File("prefs.sqlite");
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(ready[0]);
            KeyValueStore store(path);
            store.SetString("v", Value('o', round));
            store.Save();
            store.SetString("v", Value('n', round));
            store.SetInt("after", round);
            const char byte = 'x';
            (void)!write(ready[1], &byte, 1);
            for (;;)
                pause();  // killed here, before any flush
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        usleep(static_cast<useconds_t>(round * 250));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        EXPECT_EQ(RawDb(path).One("PRAGMA integrity_check"), "ok") << "round " << round;
        KeyValueStore store(path);
        EXPECT_TRUE(store.openError().empty());
        const std::string value = store.GetString("v");
        if (value == Value('n', round))
            ++sawNew;
        else if (value == Value('o', round))
            ++sawOld;
        else
            ADD_FAILURE() << "round " << round << ": a value of " << value.size()
                          << " bytes that was never set";
    }
    std::printf("kills: %d rounds kept the old value, %d the new one\n", sawOld, sawNew);
}

// A trip to the background is a moment a phone may end the process: what was
// set becomes durable then, without the frame waiting for it.
TEST(KeyValueStore, GoingToTheBackgroundSavesOnTheWorker) {
    manna::testing::TempDir dir;
    manna::engine::EngineParams params;
    params.keyValueStorePath = dir.File("prefs.sqlite");
    manna::engine::Engine engine(params);
    auto& store = engine.keyValueStore();
    store.SetInt("QuickActionEnabled", 1);
    engine.Step(1.0f / 60);
    EXPECT_EQ(store.durableSaves(), 0u);
    engine.application().EnterBackground();
    for (int i = 0; i < 2000 && store.durableSaves() == 0; ++i)
        usleep(5000);
    EXPECT_EQ(store.durableSaves(), 1u);
}

/*
 * Keeps string and int values in one SQLite table, a row per key, with a flag telling which kind
 * the row holds. The constructor opens the database and creates the table; the typed getters and
 * setters then go through Read and Write, which each prepare, bind and step a statement of their
 * own. A getter that meets a row of the other kind answers with its default.
 */
#include "platform/engine/KeyValueStore.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>

namespace manna::engine {

namespace {
// A prepared statement that lives for one scope. Finalizing it matters for the destructor of the
// store, as SQLite does not close a connection that still has open statements. If preparing fails,
// stmt stays null and stepping it reports an error, which Read turns into "no row".
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    void Bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the call.
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
};
}  // namespace

KeyValueStore::KeyValueStore(const std::string& path) : path_(path) {
    std::string target = path.empty() ? ":memory:" : path;
    if (!path.empty()) {
        std::error_code ec;
        auto parent = std::filesystem::path(path).parent_path();
        // A bare file name has no parent folder to create. A failure here is not reported by
        // itself; it shows up when the open below fails.
        if (!parent.empty())
            std::filesystem::create_directories(parent, ec);
    }
    if (sqlite3_open(target.c_str(), &db_) != SQLITE_OK) {
        // SQLite hands out a handle even for a failed open, and the message belongs to it, so it
        // is read before the close. The handle is null only when memory ran out.
        openError_ = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        sqlite3_open(":memory:", &db_);
        std::fprintf(stderr,
                     "[Error] Failed to open key-value store '%s': %s; values will not persist\n",
                     path.c_str(), openError_.c_str());
    }
    // Waits up to 2000 ms for a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(db_, 2000);
    const char* schema =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, text TEXT, integer INTEGER, "
        "is_int INTEGER NOT NULL)";
    char* error = nullptr;
    if (sqlite3_exec(db_, schema, nullptr, nullptr, &error) != SQLITE_OK) {
        openError_ = error ? error : "schema error";
        std::fprintf(stderr, "[Error] Failed to prepare key-value store '%s': %s\n", path.c_str(),
                     openError_.c_str());
    }
    sqlite3_free(error);
}

KeyValueStore::~KeyValueStore() {
    sqlite3_close(db_);
}

std::optional<KeyValueStore::Row> KeyValueStore::Read(const std::string& key) const {
    Statement s(db_, "SELECT text, integer, is_int FROM prefs WHERE key = ?1");
    s.Bind(1, key);
    if (sqlite3_step(s.stmt) != SQLITE_ROW)
        return std::nullopt;
    Row row;
    // A NULL column leaves the text empty. The text is fetched before its byte count, because
    // fetching may convert the value and change its size.
    if (auto* text = sqlite3_column_text(s.stmt, 0))
        row.text.assign(reinterpret_cast<const char*>(text), sqlite3_column_bytes(s.stmt, 0));
    row.integer = sqlite3_column_int64(s.stmt, 1);
    row.isInt = sqlite3_column_int(s.stmt, 2) != 0;
    return row;
}

void KeyValueStore::Write(const std::string& key, const Row& row) {
    Statement s(
        db_, "INSERT OR REPLACE INTO prefs (key, text, integer, is_int) VALUES (?1, ?2, ?3, ?4)");
    s.Bind(1, key);
    s.Bind(2, row.text);
    sqlite3_bind_int64(s.stmt, 3, row.integer);
    sqlite3_bind_int(s.stmt, 4, row.isInt ? 1 : 0);
    if (sqlite3_step(s.stmt) != SQLITE_DONE)
        std::fprintf(stderr, "[Error] Failed to write key '%s' to key-value store: %s\n",
                     key.c_str(), sqlite3_errmsg(db_));
}

void KeyValueStore::SetString(const std::string& key, const std::string& value) {
    Write(key, Row{value, 0, false});
}

std::string KeyValueStore::GetString(const std::string& key,
                                     const std::string& defaultValue) const {
    auto row = Read(key);
    return row && !row->isInt ? row->text : defaultValue;
}

void KeyValueStore::SetInt(const std::string& key, int32_t value) {
    // Replaces the whole row: after SetString("a", "x"), SetInt("a", 5) leaves an empty text, 5
    // and the int flag, so GetString("a") returns its default.
    Write(key, Row{{}, value, true});
}

int32_t KeyValueStore::GetInt(const std::string& key, int32_t defaultValue) const {
    auto row = Read(key);
    return row && row->isInt ? static_cast<int32_t>(row->integer) : defaultValue;
}

bool KeyValueStore::HasKey(const std::string& key) const {
    return Read(key).has_value();
}

void KeyValueStore::DeleteKey(const std::string& key) {
    Statement s(db_, "DELETE FROM prefs WHERE key = ?1");
    s.Bind(1, key);
    sqlite3_step(s.stmt);
}

void KeyValueStore::DeleteAll() {
    sqlite3_exec(db_, "DELETE FROM prefs", nullptr, nullptr, nullptr);
}

void KeyValueStore::Save() {
    // A passive checkpoint moves what it can from the write-ahead log into the database file
    // without waiting for other readers or writers.
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

}  // namespace manna::engine

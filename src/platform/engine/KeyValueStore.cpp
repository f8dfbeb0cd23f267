#include "platform/engine/KeyValueStore.h"

#include <sqlite3.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace manna::engine {

namespace {

// SQLite, opened with the first store that is used instead of linked: a
// process start neither maps nor relocates it before its first frame.
struct SqliteApi {
    decltype(&sqlite3_open) open;
    decltype(&sqlite3_errmsg) errmsg;
    decltype(&sqlite3_close) close;
    decltype(&sqlite3_busy_timeout) busy_timeout;
    decltype(&sqlite3_exec) exec;
    decltype(&sqlite3_free) free;
    decltype(&sqlite3_prepare_v2) prepare_v2;
    decltype(&sqlite3_finalize) finalize;
    decltype(&sqlite3_bind_text) bind_text;
    decltype(&sqlite3_step) step;
    decltype(&sqlite3_column_text) column_text;
    decltype(&sqlite3_column_bytes) column_bytes;
    decltype(&sqlite3_column_int64) column_int64;
    decltype(&sqlite3_column_int) column_int;
    decltype(&sqlite3_bind_int64) bind_int64;
    decltype(&sqlite3_bind_int) bind_int;
    decltype(&sqlite3_wal_checkpoint_v2) wal_checkpoint_v2;
};

struct LoadedSqlite {
    SqliteApi api{};
    std::string error;  // empty when api is complete
};

template <typename F>
void Resolve(void* handle, const char* name, F& slot, std::string& error) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    if (!slot && error.empty())
        error = std::string(MANNA_SQLITE_LIBRARY) + " has no " + name;
}

const LoadedSqlite& Loaded() {
    static const LoadedSqlite loaded = [] {
        LoadedSqlite l;
        void* handle = dlopen(MANNA_SQLITE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            l.error = std::string("cannot load ") + MANNA_SQLITE_LIBRARY + ": " +
                      (why ? why : "the loader gave no reason");
            return l;
        }
        Resolve(handle, "sqlite3_open", l.api.open, l.error);
        Resolve(handle, "sqlite3_errmsg", l.api.errmsg, l.error);
        Resolve(handle, "sqlite3_close", l.api.close, l.error);
        Resolve(handle, "sqlite3_busy_timeout", l.api.busy_timeout, l.error);
        Resolve(handle, "sqlite3_exec", l.api.exec, l.error);
        Resolve(handle, "sqlite3_free", l.api.free, l.error);
        Resolve(handle, "sqlite3_prepare_v2", l.api.prepare_v2, l.error);
        Resolve(handle, "sqlite3_finalize", l.api.finalize, l.error);
        Resolve(handle, "sqlite3_bind_text", l.api.bind_text, l.error);
        Resolve(handle, "sqlite3_step", l.api.step, l.error);
        Resolve(handle, "sqlite3_column_text", l.api.column_text, l.error);
        Resolve(handle, "sqlite3_column_bytes", l.api.column_bytes, l.error);
        Resolve(handle, "sqlite3_column_int64", l.api.column_int64, l.error);
        Resolve(handle, "sqlite3_column_int", l.api.column_int, l.error);
        Resolve(handle, "sqlite3_bind_int64", l.api.bind_int64, l.error);
        Resolve(handle, "sqlite3_bind_int", l.api.bind_int, l.error);
        Resolve(handle, "sqlite3_wal_checkpoint_v2", l.api.wal_checkpoint_v2, l.error);
        return l;
    }();
    return loaded;
}

// Only after Db() gave a connection, so the library is loaded.
const SqliteApi& Sql() {
    return Loaded().api;
}

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement(sqlite3* db, const char* sql) { Sql().prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Statement() { Sql().finalize(stmt); }
    void Bind(int index, const std::string& text) {
        Sql().bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
};
}  // namespace

KeyValueStore::KeyValueStore(const std::string& path) : path_(path) {}

sqlite3* KeyValueStore::Db() const {
    if (!db_)
        Open();
    return db_;
}

void KeyValueStore::Open() const {
    const std::string& path = path_;
    if (!Loaded().error.empty()) {
        if (openError_.empty())
            std::fprintf(stderr, "[Error] Failed to open key-value store '%s': %s\n", path.c_str(),
                         Loaded().error.c_str());
        openError_ = Loaded().error;
        return;
    }
    std::string target = path.empty() ? ":memory:" : path;
    if (!path.empty()) {
        std::error_code ec;
        auto parent = std::filesystem::path(path).parent_path();
        if (!parent.empty())
            std::filesystem::create_directories(parent, ec);
    }
    if (Sql().open(target.c_str(), &db_) != SQLITE_OK) {
        openError_ = db_ ? Sql().errmsg(db_) : "out of memory";
        Sql().close(db_);
        db_ = nullptr;
        Sql().open(":memory:", &db_);
        std::fprintf(stderr,
                     "[Error] Failed to open key-value store '%s': %s; values will not persist\n",
                     path.c_str(), openError_.c_str());
    }
    Sql().busy_timeout(db_, 2000);
    const char* schema =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, text TEXT, integer INTEGER, "
        "is_int INTEGER NOT NULL)";
    char* error = nullptr;
    if (Sql().exec(db_, schema, nullptr, nullptr, &error) != SQLITE_OK) {
        openError_ = error ? error : "schema error";
        std::fprintf(stderr, "[Error] Failed to prepare key-value store '%s': %s\n", path.c_str(),
                     openError_.c_str());
    }
    Sql().free(error);
}

KeyValueStore::~KeyValueStore() {
    if (db_)
        Sql().close(db_);
}

const std::string& KeyValueStore::openError() const {
    Db();
    return openError_;
}

std::optional<KeyValueStore::Row> KeyValueStore::Read(const std::string& key) const {
    sqlite3* db = Db();
    if (!db)
        return std::nullopt;
    Statement s(db, "SELECT text, integer, is_int FROM prefs WHERE key = ?1");
    s.Bind(1, key);
    if (Sql().step(s.stmt) != SQLITE_ROW)
        return std::nullopt;
    Row row;
    if (auto* text = Sql().column_text(s.stmt, 0))
        row.text.assign(reinterpret_cast<const char*>(text), Sql().column_bytes(s.stmt, 0));
    row.integer = Sql().column_int64(s.stmt, 1);
    row.isInt = Sql().column_int(s.stmt, 2) != 0;
    return row;
}

void KeyValueStore::Write(const std::string& key, const Row& row) {
    sqlite3* db = Db();
    if (!db)
        return;
    Statement s(
        db, "INSERT OR REPLACE INTO prefs (key, text, integer, is_int) VALUES (?1, ?2, ?3, ?4)");
    s.Bind(1, key);
    s.Bind(2, row.text);
    Sql().bind_int64(s.stmt, 3, row.integer);
    Sql().bind_int(s.stmt, 4, row.isInt ? 1 : 0);
    if (Sql().step(s.stmt) != SQLITE_DONE)
        std::fprintf(stderr, "[Error] Failed to write key '%s' to key-value store: %s\n",
                     key.c_str(), Sql().errmsg(db_));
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
    sqlite3* db = Db();
    if (!db)
        return;
    Statement s(db, "DELETE FROM prefs WHERE key = ?1");
    s.Bind(1, key);
    Sql().step(s.stmt);
}

void KeyValueStore::DeleteAll() {
    if (sqlite3* db = Db())
        Sql().exec(db, "DELETE FROM prefs", nullptr, nullptr, nullptr);
}

void KeyValueStore::Save() {
    if (sqlite3* db = Db())
        Sql().wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

}  // namespace manna::engine

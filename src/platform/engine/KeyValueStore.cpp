#include "platform/engine/KeyValueStore.h"

#include <sqlite3.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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
    decltype(&sqlite3_reset) reset;
    decltype(&sqlite3_column_type) column_type;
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
        Resolve(handle, "sqlite3_reset", l.api.reset, l.error);
        Resolve(handle, "sqlite3_column_type", l.api.column_type, l.error);
        return l;
    }();
    return loaded;
}

// Only after Db() gave a connection, so the library is loaded.
const SqliteApi& Sql() {
    return Loaded().api;
}

// A statement prepared once and reused: each use binds, steps and resets.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (db)
            Sql().prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    ~Statement() {
        if (stmt_)
            Sql().finalize(stmt_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }
    void Bind(int index, const std::string& text) {
        Sql().bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    int StepAndReset() {
        const int rc = Sql().step(stmt_);
        Sql().reset(stmt_);
        return rc;
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

bool Exec(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    const bool ok = Sql().exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok)
        error = message ? message : Sql().errmsg(db);
    Sql().free(message);
    return ok;
}

// Opens the file with its table; null with error set when it cannot be used.
sqlite3* OpenFile(const std::string& path, std::string& error) {
    if (!Loaded().error.empty()) {
        error = Loaded().error;
        std::fprintf(stderr, "[Error] Failed to open key-value store '%s': %s\n", path.c_str(),
                     error.c_str());
        return nullptr;
    }
    std::error_code ec;
    if (auto parent = std::filesystem::path(path).parent_path(); !parent.empty())
        std::filesystem::create_directories(parent, ec);
    sqlite3* db = nullptr;
    if (Sql().open(path.c_str(), &db) != SQLITE_OK) {
        error = db ? Sql().errmsg(db) : "out of memory";
        Sql().close(db);
        std::fprintf(stderr,
                     "[Error] Failed to open key-value store '%s': %s; values will not persist\n",
                     path.c_str(), error.c_str());
        return nullptr;
    }
    Sql().busy_timeout(db, 2000);
    // NORMAL: a commit is atomic but not synced; the checkpoint of a save syncs.
    if (!Exec(db,
              "PRAGMA synchronous=NORMAL; PRAGMA journal_mode=WAL;"
              "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, text TEXT, "
              "integer INTEGER, is_int INTEGER NOT NULL)",
              error)) {
        std::fprintf(stderr, "[Error] Failed to prepare key-value store '%s': %s\n", path.c_str(),
                     error.c_str());
        Sql().close(db);
        return nullptr;
    }
    return db;
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
    const auto* text = Sql().column_text(stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), Sql().column_bytes(stmt, column))
                : std::string();
}

}  // namespace

KeyValueStore::KeyValueStore(const std::string& path) : path_(path) {
    if (path_.empty()) {
        loaded_ = opened_ = ready_ = true;
        return;
    }
    // No file yet (a first start): there is nothing to read, so no read ever
    // waits for the worker, which makes the file.
    std::error_code ec;
    fresh_ = !std::filesystem::exists(std::filesystem::symlink_status(path_, ec));
    if (fresh_)
        loaded_ = ready_ = true;
    thread_ = std::thread([this] { Run(); });
}

KeyValueStore::~KeyValueStore() {
    if (!thread_.joinable())
        return;
    Save();
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void KeyValueStore::Run() {
    std::string error;
    sqlite3* db = OpenFile(path_, error);
    std::unordered_map<std::string, Row> rows;
    if (db && !fresh_) {
        Statement all(db, "SELECT key, text, integer, is_int FROM prefs");
        while (all && Sql().step(all.get()) == SQLITE_ROW) {
            Row row;
            row.text = ColumnText(all.get(), 1);
            row.integer = Sql().column_int64(all.get(), 2);
            row.isInt = Sql().column_int(all.get(), 3) != 0;
            rows.insert_or_assign(ColumnText(all.get(), 0), std::move(row));
        }
    }
    {
        std::lock_guard lock(mutex_);
        if (!fresh_)
            rows_ = std::move(rows);  // the main thread waits for it (fresh: it has them)
        openError_ = error;
        loaded_ = opened_ = true;
    }
    changed_.notify_all();

    {
        Statement upsert(
            db,
            "INSERT OR REPLACE INTO prefs (key, text, integer, is_int) VALUES (?1, ?2, ?3, ?4)");
        Statement erase(db, "DELETE FROM prefs WHERE key = ?1");
        for (;;) {
            std::map<std::string, std::optional<Row>> batch;
            bool clear = false;
            uint64_t save = 0;
            bool stopping = false;
            uint64_t commit = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] {
                    return stop_ || clearFirst_ || !pending_.empty() ||
                           saveRequested_ > saveDone_ || commitRequested_ > commitDone_;
                });
                batch.swap(pending_);
                clear = std::exchange(clearFirst_, false);
                save = saveRequested_;
                commit = commitRequested_;
                stopping = stop_;
                if (stopping && batch.empty() && !clear && save == saveDone_ &&
                    commit == commitDone_)
                    break;
            }
            bool wrote = false;
            if (db && (clear || !batch.empty())) {
                std::string why;
                bool ok = Exec(db, "BEGIN IMMEDIATE", why);
                if (ok && clear)
                    ok = Exec(db, "DELETE FROM prefs", why);
                for (auto it = batch.begin(); ok && it != batch.end(); ++it) {
                    const auto& [key, row] = *it;
                    Statement& s = row ? upsert : erase;
                    s.Bind(1, key);
                    if (row) {
                        s.Bind(2, row->text);
                        Sql().bind_int64(s.get(), 3, row->integer);
                        Sql().bind_int(s.get(), 4, row->isInt ? 1 : 0);
                    }
                    if (s.StepAndReset() != SQLITE_DONE) {
                        why = "key '" + key + "': " + Sql().errmsg(db);
                        ok = false;
                    }
                }
                if (ok)
                    ok = Exec(db, "COMMIT", why);
                if (!ok) {
                    std::string ignored;
                    Exec(db, "ROLLBACK", ignored);
                    std::fprintf(stderr,
                                 "[Error] Failed to write to key-value store '%s': %s; the "
                                 "values stay in memory\n",
                                 path_.c_str(), why.c_str());
                }
                wrote = ok;
            }
            bool synced = false;
            if (db && save > 0) {
                std::lock_guard lock(mutex_);
                synced = save > saveDone_;
            }
            if (synced)
                Sql().wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            {
                std::lock_guard lock(mutex_);
                batches_ += wrote ? 1 : 0;
                durable_ += synced ? 1 : 0;
                saveDone_ = save;
                commitDone_ = commit;
            }
            changed_.notify_all();
        }
    }
    if (db)
        Sql().close(db);
}

bool KeyValueStore::Ready() const {
    if (ready_)
        return true;
    {
        std::lock_guard lock(mutex_);
        if (!loaded_)
            return false;
    }
    Merge();
    return true;
}

void KeyValueStore::WaitLoaded() const {
    if (ready_)
        return;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return loaded_; });
    }
    Merge();
}

void KeyValueStore::Merge() const {
    // What was set before the file was read goes over what it holds.
    if (earlyClear_)
        rows_.clear();
    for (auto& [key, row] : early_) {
        if (row)
            rows_.insert_or_assign(key, std::move(*row));
        else
            rows_.erase(key);
    }
    early_.clear();
    earlyClear_ = false;
    ready_ = true;
}

const std::string& KeyValueStore::openError() const {
    WaitLoaded();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return opened_; });
    return openError_;
}

const KeyValueStore::Row* KeyValueStore::Find(const std::string& key) const {
    if (!Ready()) {
        // A key set (or deleted) since the start is known without the file.
        if (auto it = early_.find(key); it != early_.end())
            return it->second ? &*it->second : nullptr;
        if (earlyClear_)
            return nullptr;
        WaitLoaded();
    }
    auto it = rows_.find(key);
    return it == rows_.end() ? nullptr : &it->second;
}

void KeyValueStore::Queue(const std::string& key, std::optional<Row> row) {
    // A set never waits for the file to be read: before, it is kept aside.
    if (!Ready())
        early_.insert_or_assign(key, row);
    else if (row)
        rows_.insert_or_assign(key, *row);
    else
        rows_.erase(key);
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        pending_.insert_or_assign(key, std::move(row));
    }
    changed_.notify_one();
}

void KeyValueStore::SetString(const std::string& key, const std::string& value) {
    Queue(key, Row{value, 0, false});
}

std::string KeyValueStore::GetString(const std::string& key,
                                     const std::string& defaultValue) const {
    const Row* row = Find(key);
    return row && !row->isInt ? row->text : defaultValue;
}

void KeyValueStore::SetInt(const std::string& key, int32_t value) {
    Queue(key, Row{{}, value, true});
}

int32_t KeyValueStore::GetInt(const std::string& key, int32_t defaultValue) const {
    const Row* row = Find(key);
    return row && row->isInt ? static_cast<int32_t>(row->integer) : defaultValue;
}

bool KeyValueStore::HasKey(const std::string& key) const {
    return Find(key) != nullptr;
}

void KeyValueStore::DeleteKey(const std::string& key) {
    Queue(key, std::nullopt);
}

void KeyValueStore::DeleteAll() {
    if (Ready()) {
        rows_.clear();
    } else {
        early_.clear();
        earlyClear_ = true;
    }
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        pending_.clear();
        clearFirst_ = true;
    }
    changed_.notify_one();
}

void KeyValueStore::Save() {
    if (!thread_.joinable())
        return;
    std::unique_lock lock(mutex_);
    const uint64_t ticket = ++saveRequested_;
    changed_.notify_all();
    changed_.wait(lock, [this, ticket] { return saveDone_ >= ticket; });
}

void KeyValueStore::Commit() {
    if (!thread_.joinable())
        return;
    std::unique_lock lock(mutex_);
    const uint64_t ticket = ++commitRequested_;
    changed_.notify_all();
    changed_.wait(lock, [this, ticket] { return commitDone_ >= ticket; });
}

void KeyValueStore::SaveInBackground() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        ++saveRequested_;
    }
    changed_.notify_one();
}

uint64_t KeyValueStore::writtenBatches() const {
    std::lock_guard lock(mutex_);
    return batches_;
}

uint64_t KeyValueStore::durableSaves() const {
    std::lock_guard lock(mutex_);
    return durable_;
}

}  // namespace manna::engine

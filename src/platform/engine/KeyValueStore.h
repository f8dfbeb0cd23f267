#pragma once
// The persistent key-value store: string and int values by key in one SQLite
// file. Every set is written through at once, so a value is on disk when the
// call returns; Save is a durability checkpoint. Main thread only.
// A store that cannot open its file falls back to memory and says so once.
// SQLite is loaded and the file opened at the first use, not by the
// constructor, so an engine made at start-up does no SQLite work before its
// first frame. Without the SQLite library the store keeps nothing and says so.

#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;

namespace manna::engine {

class KeyValueStore {
public:
    // An empty path keeps everything in memory.
    explicit KeyValueStore(const std::string& path = {});
    ~KeyValueStore();
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    void SetString(const std::string& key, const std::string& value);
    std::string GetString(const std::string& key, const std::string& defaultValue = {}) const;
    void SetInt(const std::string& key, int32_t value);
    int32_t GetInt(const std::string& key, int32_t defaultValue = 0) const;
    bool HasKey(const std::string& key) const;
    void DeleteKey(const std::string& key);
    void DeleteAll();
    void Save();

    const std::string& path() const { return path_; }
    // The reason the file could not be used, when the store runs in memory.
    const std::string& openError() const;

private:
    struct Row {
        std::string text;
        int64_t integer = 0;
        bool isInt = false;
    };
    std::optional<Row> Read(const std::string& key) const;
    void Write(const std::string& key, const Row& row);
    sqlite3* Db() const;  // opened on first use
    void Open() const;

    std::string path_;
    mutable std::string openError_;
    mutable sqlite3* db_ = nullptr;
};

}  // namespace manna::engine

#pragma once
// The persistent key-value store: string and int values by key in one SQLite
// file, kept whole in memory. The main thread never waits on the disk:
//   - the file is opened and read on the store's own worker thread, started
//     by the constructor; a set before that is done is kept aside and needs
//     no wait, a read of a key not set since waits for the file (not when
//     there was no file: a first start reads nothing);
//   - reads are answered from memory;
//   - a set or delete changes memory at once and is queued; the worker writes
//     what is queued in one transaction with statements prepared once, and
//     several sets of one key before it gets to them become one write;
//   - SaveInBackground asks the worker to make everything set so far durable
//     (a synced checkpoint) and returns at once; Save does the same and waits
//     for it (a stop: the destructor saves too).
// What a kill may lose: the sets of the last moments, those not yet written
// by the worker (a power loss: those since the last save). It never leaves a
// torn value: each batch is one transaction, so the file holds, for each key,
// a value that was set (the old one or the new one) and stays readable.
// One store per file in a process: a second store on the same file does not
// see the first one's later writes.
// A store that cannot open its file keeps its values in memory and says so
// once. Without the SQLite library the same. Main thread only (the worker is
// the store's own).

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

namespace manna::engine {

class KeyValueStore {
public:
    // An empty path keeps everything in memory (no worker, no file).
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
    // Everything set before the call is on disk, durably, when it returns.
    void Save();
    // The same without waiting: the worker makes it durable as soon as it can.
    void SaveInBackground();
    // Waits until everything set before the call is written to the file (in
    // its transaction: another connection reads it, a kill keeps it), without
    // the sync of a save (a power loss may still lose it).
    void Commit();

    const std::string& path() const { return path_; }
    // The reason the file could not be used, when the store runs in memory.
    const std::string& openError() const;

    // For tests and benchmarks: batches the worker has written, and saves done.
    uint64_t writtenBatches() const;
    uint64_t durableSaves() const;

    struct Row {
        std::string text;
        int64_t integer = 0;
        bool isInt = false;
    };

private:
    void Run();  // the worker
    const Row* Find(const std::string& key) const;
    void Queue(const std::string& key, std::optional<Row> row);
    // Whether the worker has read the file (then what was set before is merged in).
    bool Ready() const;
    void WaitLoaded() const;
    void Merge() const;

    std::string path_;
    // Main thread only, once loaded (the worker fills it before).
    mutable std::unordered_map<std::string, Row> rows_;
    mutable bool ready_ = false;  // main thread's copy of loaded_
    // Sets and deletes made before the file was read (none: deleted), and
    // whether everything was deleted first; main thread only.
    mutable std::unordered_map<std::string, std::optional<Row>> early_;
    mutable bool earlyClear_ = false;

    // Shared with the worker, under mutex_.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool loaded_ = false;  // the file is read (or there was none: fresh_)
    bool opened_ = false;  // the worker tried the file (openError_ is set)
    bool fresh_ = false;   // no file at the start; set before the worker starts
    bool stop_ = false;
    bool clearFirst_ = false;
    std::map<std::string, std::optional<Row>> pending_;  // none: delete
    uint64_t saveRequested_ = 0;
    uint64_t saveDone_ = 0;
    uint64_t commitRequested_ = 0;
    uint64_t commitDone_ = 0;
    uint64_t batches_ = 0;
    uint64_t durable_ = 0;
    std::string openError_;

    std::thread thread_;
};

}  // namespace manna::engine

#pragma once
// The downloader's shared state (Downloader.cpp) and what its file jobs
// (FileJob.cpp) reach of it. Internal to transfer/.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/assets/cache/Cache.h"
#include "platform/assets/transfer/Downloader.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Log.h"
#include "platform/tasks/Completion.h"

namespace manna::assets {

struct FileJob;

struct Downloader::State : std::enable_shared_from_this<Downloader::State> {
    Cache cache;
    DownloaderParams params;
    std::vector<DownloadFile> files;
    int64_t totalBytes = 0;
    // The first file that cannot be downloaded, found by Create: Begin fails
    // with it at once.
    std::string invalidFile;
    std::string invalidError;
    // The engine's queue, not the engine: jobs may end after the engine is gone.
    std::shared_ptr<engine::MainThreadQueue> mainQueue;

    // Jobs run on the file, transfer and commit threads; the log and its listeners belong
    // to the main thread, so their lines travel through the queue.
    void Warn(std::string text) const {
        mainQueue->Post([text = std::move(text)] { framework::Log::Warning(text); });
    }

    // --- main thread ---
    DownloadStatus status = DownloadStatus::None;
    std::string error;
    int32_t shownCount = -1;
    int64_t shownBytes = -1;
    ProgressCallback onProgress;
    ErrorCallback onError;
    tasks::Completion<DownloadStatus> done;
    bool closed = false;

    // --- shared between the threads ---
    std::atomic<int64_t> bytes{0};  // verified files plus what is in flight
    std::atomic<int32_t> finished{0};
    std::atomic<bool> progressPosted{false};
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable idle;
    size_t next = 0;
    int running = 0;       // jobs not yet ended
    int transferring = 0;  // jobs holding one of the maxConcurrent slots
    bool completionPosted = false;
    std::string failFile;
    std::string failError;
    // Jobs ready to request, in order, each waiting for a free slot: files
    // opened ahead, and retries of files whose slot went to the next file.
    std::deque<std::pair<std::shared_ptr<FileJob>, double>> slotWaiters;
    // Jobs waiting out a Retry-After without a slot, until the wake thread
    // brings them back (or the download stops, or moves to the fallback host).
    std::vector<std::shared_ptr<FileJob>> sleepers;
    std::set<std::string> askedToWait;  // files the main host asked to wait
    // The main host asked enough files to wait: every request from now on
    // goes to the fallback host.
    std::atomic<bool> mainTurnsAway{false};
    bool preparing = false;  // the file thread is opening a batch of files
    // The renames have a lock of their own: the commit thread takes it for
    // each batch and the transfers for each file, apart from the slots'.
    std::mutex moveMutex;
    std::vector<std::shared_ptr<FileJob>> toMove;  // verified, waiting for their rename
    bool flushQueued = false;

    State(Cache c, DownloaderParams p) : cache(std::move(c)), params(std::move(p)) {}

    // --- the file thread ---
    int64_t BytesStillNeeded() const;

    // --- any thread ---
    // What a change of the counts lets start, gathered under the lock and
    // run outside it.
    struct Launch {
        std::vector<std::shared_ptr<FileJob>> open;
        std::vector<std::pair<std::shared_ptr<FileJob>, double>> request, end;
    };
    void TakeWork(Launch& launch);  // REQUIRES: mutex held
    void Run(Launch& launch);
    void StartMore();
    bool TakeSlot(const std::shared_ptr<FileJob>& job, double delaySeconds);
    // Gives the job's slot to the next file while it waits out a server's
    // Retry-After; it queues for a slot again after `seconds`.
    void Sleep(const std::shared_ptr<FileJob>& job, double seconds);
    void Wake(const std::shared_ptr<FileJob>& job);
    // Counts a file the main host asked to wait; true once the download goes
    // to the fallback host (the sleepers come back at once then).
    bool NoteAskedToWait(const std::string& fileName);
    void JobEnded() { JobsEnded(1); }
    void JobsEnded(int count);
    void ReleaseSlot();
    void Fail(const std::string& fileName, const std::string& text);
    void QueueMove(std::shared_ptr<FileJob> job);
    void FlushMoves();
    void PostProgress() {
        if (progressPosted.exchange(true))
            return;
        mainQueue->Post([self = shared_from_this()] {
            self->progressPosted = false;
            self->DeliverProgress();
        });
    }

    // --- main thread ---
    void DeliverProgress() {
        if (closed || !onProgress)
            return;
        const int32_t count = finished.load();
        const int64_t now = bytes.load();
        if (count == shownCount && now == shownBytes)
            return;
        shownCount = count;
        shownBytes = now;
        onProgress(static_cast<int32_t>(files.size()), count, totalBytes, now);
    }
    void Complete(DownloadStatus result, const std::string& fileName, const std::string& text) {
        if (closed)
            return;
        DeliverProgress();
        status = result;
        error = text;
        closed = true;
        if (result == DownloadStatus::Failed && onError)
            onError(fileName, text);
        done.Resolve(result);
    }
};

}  // namespace manna::assets

#include "platform/assets/transfer/Downloader.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/assets/cache/CacheFile.h"
#include "platform/assets/cache/DiskSpace.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/transfer/ContentRange.h"
#include "platform/assets/transfer/FileJob.h"
#include "platform/assets/transfer/RetryBackoff.h"
#include "platform/core/UrlText.h"
#include "platform/engine/Engine.h"
#include "platform/framework/HttpClient.h"
#include "platform/framework/Log.h"
#include "platform/threads/WorkerPool.h"

namespace manna::assets {

namespace fs = std::filesystem;

namespace {

// Creating the partial files runs on one thread: in parallel they only queue
// on the folder's lock.
threads::WorkerPool& FileThread() {
    static threads::WorkerPool thread(1);
    return thread;
}
// Renames into bundles/, apart from the file thread so a rename never holds up
// the opening of the next files.
threads::WorkerPool& CommitThread() {
    static threads::WorkerPool thread(1);
    return thread;
}

// Runs callbacks after a wait, on a thread of its own: a file waiting out a
// server's Retry-After gives its slot away and comes back through here.
class WakeThread {
public:
    static WakeThread& Shared() {
        static WakeThread& wake = *new WakeThread;  // never destroyed: waits may be pending
        return wake;
    }
    void After(double seconds, std::function<void()> fn) {
        const auto due = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(std::max(0.0, seconds)));
        {
            std::lock_guard lock(mutex_);
            due_.emplace(due, std::move(fn));
        }
        changed_.notify_one();
    }

private:
    WakeThread() {
        std::thread([this] {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (due_.empty()) {
                    changed_.wait(lock);
                    continue;
                }
                const auto first = due_.begin()->first;
                if (changed_.wait_until(lock, first) != std::cv_status::timeout &&
                    std::chrono::steady_clock::now() < first)
                    continue;
                auto fn = std::move(due_.begin()->second);
                due_.erase(due_.begin());
                lock.unlock();
                fn();
                lock.lock();
            }
        }).detach();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_;
};

// Files the main host must ask to wait (Retry-After) before the rest of the
// download goes to the fallback host: the host is then turning everyone away,
// not one file.
constexpr size_t kAskedToWaitForFallback = 3;

// Why the file cannot be downloaded; empty when it can.
std::string Invalidity(const DownloadFile& file) {
    std::string why;
    if (!Cache::IsValidFileName(file.name))
        why = "the file name is not a plain file name";
    else if (!Cache::IsValidHash(file.sha256))
        why = fmt::format("invalid SHA-256 '{}'", file.sha256);
    else if (file.size < 0)
        why = fmt::format("invalid size {}", file.size);
    return why.empty() ? why : fmt::format("Failed to download '{}': {}", file.name, why);
}

}  // namespace

const char* ToString(DownloadStatus status) {
    switch (status) {
        case DownloadStatus::None:
            return "None";
        case DownloadStatus::Processing:
            return "Processing";
        case DownloadStatus::Succeeded:
            return "Succeeded";
        case DownloadStatus::Failed:
            return "Failed";
    }
    return "Unknown";
}

// A slot covers a file's transfer: a verified file gives it to the next file
// while it waits for its rename. The next files are opened ahead, a batch at a
// time and up to twice the slots, so a freed slot starts one at once on the
// thread that freed it, with no hand-off to the file thread (whose batches
// the renames slow down). The files begun but not ended stay within five times
// the slots, which bounds the descriptors held.
void Downloader::State::TakeWork(Launch& launch) {
    const int limit = std::max(1, params.maxConcurrent);
    if (stopping) {
        for (auto& job : sleepers)
            launch.end.emplace_back(std::move(job), 0);
        sleepers.clear();
    }
    while (!slotWaiters.empty() && (stopping || transferring < limit)) {
        auto& waiter = slotWaiters.front();
        if (!stopping) {
            ++transferring;
            waiter.first->holdsSlot = true;
        }
        (stopping ? launch.end : launch.request).push_back(std::move(waiter));
        slotWaiters.pop_front();
    }
    if (!stopping && !preparing && slotWaiters.size() <= static_cast<size_t>(limit)) {
        while (slotWaiters.size() + launch.open.size() < static_cast<size_t>(2 * limit) &&
               running < 5 * limit && next < files.size()) {
            auto job = std::make_shared<FileJob>();
            job->state = shared_from_this();
            job->file = files[next++];
            ++running;
            launch.open.push_back(std::move(job));
        }
        preparing = !launch.open.empty();
    }
}

void Downloader::State::Run(Launch& launch) {
    if (!launch.open.empty()) {
        FileThread().Submit([self = shared_from_this(), open = std::move(launch.open)] {
            for (const auto& job : open)
                job->Prepare();
            Launch next;
            {
                std::lock_guard lock(self->mutex);
                self->preparing = false;
                self->TakeWork(next);
            }
            self->Run(next);
        });
    }
    for (auto& [job, delay] : launch.request)
        job->Request(delay);
    for (auto& [job, delay] : launch.end)
        job->End();
}

void Downloader::State::StartMore() {
    Launch launch;
    {
        std::lock_guard lock(mutex);
        TakeWork(launch);
    }
    Run(launch);
}

// Every file's size less what its partial holds already. partial/ is listed
// once and only the partials found are measured: a stat for each file, most
// of which have none, held up the first request by tens of milliseconds in a
// large download.
int64_t Downloader::State::BytesStillNeeded() const {
    std::unordered_set<std::string> present;
    std::error_code ec;
    for (fs::directory_iterator it(cache.PartialPath(files.front().sha256).parent_path(), ec), end;
         !ec && it != end; it.increment(ec))
        present.insert(it->path().filename().string());
    int64_t needed = 0;
    for (const auto& file : files) {
        needed += file.size;
        if (present.empty())
            continue;
        const auto path = cache.PartialPath(file.sha256);
        if (present.count(path.filename().string())) {
            const auto have = fs::file_size(path, ec);
            if (!ec && static_cast<int64_t>(have) <= file.size)
                needed -= static_cast<int64_t>(have);
        }
    }
    return needed;
}

// For a job that gave its slot away: takes a free one, or queues the job for
// the next (false).
bool Downloader::State::TakeSlot(const std::shared_ptr<FileJob>& job, double delaySeconds) {
    std::lock_guard lock(mutex);
    if (!stopping && (transferring >= std::max(1, params.maxConcurrent) || !slotWaiters.empty())) {
        slotWaiters.emplace_back(job, delaySeconds);
        return false;
    }
    ++transferring;
    job->holdsSlot = true;
    return true;
}

// A file told to wait by the server gives its slot to the next file meanwhile:
// a slot held through a long Retry-After stalls the whole download.
void Downloader::State::Sleep(const std::shared_ptr<FileJob>& job, double seconds) {
    Launch launch;
    bool turnedAway = false;
    {
        std::lock_guard lock(mutex);
        if (std::exchange(job->holdsSlot, false))
            --transferring;
        // The main host turned everyone away since this file was told to
        // wait: it is in line at once (and goes to the fallback host), as the
        // sleepers woken then were.
        turnedAway = job->host == 0 && mainTurnsAway;
        if (turnedAway)
            slotWaiters.emplace_back(job, 0);
        else
            sleepers.push_back(job);
        TakeWork(launch);
    }
    Run(launch);
    if (turnedAway)
        return;
    WakeThread::Shared().After(seconds, [weak = std::weak_ptr<State>(shared_from_this()),
                                         job = std::weak_ptr<FileJob>(job)] {
        auto self = weak.lock();
        if (auto j = job.lock(); self && j)
            self->Wake(j);
    });
}

// Back from a wait (or moved to the fallback host): in line for a slot. A job
// no longer among the sleepers was brought back already, or ended.
void Downloader::State::Wake(const std::shared_ptr<FileJob>& job) {
    Launch launch;
    {
        std::lock_guard lock(mutex);
        const auto it = std::find(sleepers.begin(), sleepers.end(), job);
        if (it == sleepers.end())
            return;
        sleepers.erase(it);
        slotWaiters.emplace_back(job, 0);
        TakeWork(launch);
    }
    Run(launch);
}

bool Downloader::State::NoteAskedToWait(const std::string& fileName) {
    if (params.fallbackUrl.empty())
        return false;
    std::vector<std::shared_ptr<FileJob>> woken;
    size_t asked = 0;
    {
        std::lock_guard lock(mutex);
        if (mainTurnsAway)
            return true;
        askedToWait.insert(fileName);
        asked = askedToWait.size();
        const size_t needed =
            std::min<size_t>({kAskedToWaitForFallback, files.size(),
                              static_cast<size_t>(std::max(1, params.maxConcurrent))});
        if (asked < needed)
            return false;
        mainTurnsAway = true;
        woken = sleepers;
    }
    Warn(
        fmt::format("The host '{}' asked {} files to wait (Retry-After): the rest of the "
                    "download goes to the fallback host '{}'",
                    core::RedactUrl(params.mainUrl), asked, core::RedactUrl(params.fallbackUrl)));
    for (const auto& job : woken)
        Wake(job);
    return true;
}

// A verified file gives its slot to the next one while it is renamed, so the
// folder's lock never holds up the transfers.
void Downloader::State::ReleaseSlot() {
    Launch launch;
    {
        std::lock_guard lock(mutex);
        --transferring;
        TakeWork(launch);
    }
    Run(launch);
}

void Downloader::State::JobsEnded(int count) {
    bool finishedAll = false;
    Launch launch;
    {
        std::lock_guard lock(mutex);
        running -= count;
        if (running == 0 && (stopping || next >= files.size()) && !completionPosted) {
            completionPosted = true;
            finishedAll = true;
        } else {
            TakeWork(launch);
        }
    }
    idle.notify_all();
    if (finishedAll) {
        mainQueue->Post([self = shared_from_this()] {
            std::string file, text;
            {
                std::lock_guard lock(self->mutex);
                file = self->failFile;
                text = self->failError;
            }
            self->Complete(text.empty() ? DownloadStatus::Succeeded : DownloadStatus::Failed, file,
                           text);
        });
    } else {
        Run(launch);
    }
}

// Every transfer carries `stopping` as its stop flag, so setting it stops
// them all, those waiting out a backoff and those started after it too.
void Downloader::State::Fail(const std::string& fileName, const std::string& text) {
    {
        std::lock_guard lock(mutex);
        if (!failError.empty())
            return;
        failFile = fileName;
        failError = text;
        stopping = true;
    }
    framework::HttpClient::Shared().CheckStops();
    StartMore();  // ends the jobs waiting for a slot
}

void Downloader::State::QueueMove(std::shared_ptr<FileJob> job) {
    bool queueFlush = false;
    {
        std::lock_guard lock(moveMutex);
        toMove.push_back(std::move(job));
        queueFlush = !std::exchange(flushQueued, true);
    }
    if (queueFlush)
        CommitThread().Submit([self = shared_from_this()] { self->FlushMoves(); });
}

// Renames every verified partial waiting into bundles/; each counts as
// downloaded once its rename is done.
//
// Bundles are not fsynced, neither the files nor the folder. A killed process
// loses nothing of the page cache, so the rename alone keeps "only verified
// bytes in bundles/" across kills. Only a power loss or an OS crash can leave a
// bundle short or damaged, and the resource module checks every bundle's size
// and hash once per run before its first use, so such a bundle is never served
// and is fetched again. Making the bundles durable would cost the disk's whole
// write time for the package (a sync of the folder alone makes the names
// durable, not the bytes) and would only spare that download after a power
// loss. The records that switch state (manifest, signature, active record)
// stay durable: Cache writes them with fsync, rename and a folder sync.
void Downloader::State::FlushMoves() {
    std::vector<std::shared_ptr<FileJob>> jobs;
    {
        std::lock_guard lock(moveMutex);
        jobs.swap(toMove);
        flushQueued = false;
    }
    int committed = 0;
    for (auto& job : jobs) {
        try {
            cache.MovePartialIntoPlace(job->file.sha256, job->fd);
        } catch (const CacheError& e) {
            job->Fail(e.what());
            continue;
        }
        job->Committed();
        ++committed;
    }
    if (committed > 0) {
        PostProgress();
        JobsEnded(committed);
    }
}

// --- Downloader ---

std::shared_ptr<Downloader> Downloader::Create(Cache cache, DownloaderParams params) {
    auto state = std::make_shared<State>(std::move(cache), std::move(params));
    std::unordered_set<std::string_view> seen;  // views into params.files, cleared below
    for (auto& file : state->params.files) {
        const bool valid = Cache::IsValidHash(file.sha256);
        if (valid &&
            (!seen.insert(file.sha256).second ||
             (!state->params.filesMissing && state->cache.HasBundle(file.sha256, file.size))))
            continue;
        state->totalBytes += std::max<int64_t>(0, file.size);
        state->files.push_back(file);
        if (state->invalidError.empty()) {
            if (std::string why = Invalidity(file); !why.empty()) {
                state->invalidError = std::move(why);
                state->invalidFile = file.name;
            }
        }
    }
    state->params.files.clear();
    return std::shared_ptr<Downloader>(new Downloader(std::move(state)));
}

Downloader::Downloader(std::shared_ptr<State> state) : state_(std::move(state)) {}

Downloader::~Downloader() {
    if (state_->status != DownloadStatus::Processing)
        return;
    Cancel();
    WaitIdle();
}

void Downloader::WaitIdle() {
    // The transfer lanes and the workers never wait for the main thread,
    // so this ends.
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [&] { return state_->running == 0; });
    state_->closed = true;
}

void Downloader::Abandon() {
    if (state_->status == DownloadStatus::Processing) {
        Cancel();
        WaitIdle();
    }
    state_->onProgress = nullptr;
    state_->onError = nullptr;
    state_->done.Abandon();
}

int32_t Downloader::totalDownloadCount() const {
    return static_cast<int32_t>(state_->files.size());
}
int32_t Downloader::currentDownloadCount() const {
    return state_->finished.load();
}
int64_t Downloader::totalDownloadBytes() const {
    return state_->totalBytes;
}
int64_t Downloader::currentDownloadBytes() const {
    return state_->bytes.load();
}
float Downloader::progress() const {
    if (state_->status == DownloadStatus::Succeeded)
        return 1.0f;
    if (state_->totalBytes <= 0)
        return 0.0f;
    return std::clamp(
        static_cast<float>(static_cast<double>(state_->bytes.load()) / state_->totalBytes), 0.0f,
        1.0f);
}
DownloadStatus Downloader::status() const {
    return state_->status;
}
const std::string& Downloader::error() const {
    return state_->error;
}
void Downloader::SetProgressCallback(ProgressCallback callback) {
    state_->onProgress = std::move(callback);
}
void Downloader::SetErrorCallback(ErrorCallback callback) {
    state_->onError = std::move(callback);
}
tasks::Completion<DownloadStatus> Downloader::completion() const {
    return state_->done;
}

void Downloader::Begin() {
    auto& s = *state_;
    if (s.status != DownloadStatus::None)
        return;
    s.mainQueue = engine::Engine::Require().mainQueue();
    s.status = DownloadStatus::Processing;

    const auto failAtOnce = [&](const std::string& file, const std::string& text) {
        {
            std::lock_guard lock(s.mutex);
            s.failFile = file;
            s.failError = text;
            s.completionPosted = true;
        }
        s.mainQueue->Post(
            [self = state_, file, text] { self->Complete(DownloadStatus::Failed, file, text); });
    };
    if (!s.invalidError.empty())
        return failAtOnce(s.invalidFile, s.invalidError);
    if (s.files.empty()) {
        {
            std::lock_guard lock(s.mutex);
            s.completionPosted = true;
        }
        s.mainQueue->Post([self = state_] { self->Complete(DownloadStatus::Succeeded, {}, {}); });
        return;
    }
    // The space check reads the partials: on the file thread, since on the
    // main thread a large download's took several frames. It counts as a
    // running job, so a cancel meanwhile ends the download as usual.
    {
        std::lock_guard lock(s.mutex);
        ++s.running;
    }
    FileThread().Submit([self = state_] {
        const int64_t needed = self->BytesStillNeeded();
        const auto freeSpace =
            self->params.freeSpace ? self->params.freeSpace : &DiskSpace::FreeBytes;
        if (const auto available = freeSpace(self->cache.folder());
            available && static_cast<uint64_t>(needed) > *available)
            self->Fail(std::string(),
                       fmt::format("Not enough free disk space in '{}': the download needs {} "
                                   "bytes, {} are free",
                                   self->cache.folder().string(), needed, *available));
        self->JobEnded();
    });
}

void Downloader::Cancel() {
    if (state_->status != DownloadStatus::Processing)
        return;
    state_->Fail(std::string(), "Download cancelled");
}

}  // namespace manna::assets

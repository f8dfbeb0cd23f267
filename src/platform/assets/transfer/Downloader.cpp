#include "platform/assets/transfer/Downloader.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/assets/cache/CacheFile.h"
#include "platform/assets/cache/DiskSpace.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/transfer/ContentRange.h"
#include "platform/assets/transfer/RetryBackoff.h"
#include "platform/core/UrlText.h"
#include "platform/engine/Engine.h"
#include "platform/framework/HttpClient.h"
#include "platform/framework/Log.h"
#include "platform/threads/WorkerPool.h"

namespace manna::assets {

namespace fs = std::filesystem;

namespace {

// Received bytes reach the partial in writes of up to this size: a write costs
// per call and per page far more than per byte, and a file written in one
// call lets the page cache take it in large pages.
constexpr size_t kWriteSize = 256 * 1024;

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

std::string Errno() {
    return std::strerror(errno);
}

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

// The process's file-size limit (RLIMIT_FSIZE) in bytes, for the error text.
uint64_t FileSizeLimit() {
    rlimit limit{};
    return getrlimit(RLIMIT_FSIZE, &limit) == 0 ? limit.rlim_cur : 0;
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

// One file's transfer. Its request's lane thread hashes the body and writes it
// to the partial file as it arrives, straight from the receive buffer, then
// runs what follows the end of the request (verify, retry, end): a file's
// bytes never wait for, or wake, another thread. The open, the resume hash and
// the rename run on their own threads; each hand-off passes through a lock (a
// queue's or the HTTP client's), so no two threads touch the job's file state
// at once.
struct FileJob : std::enable_shared_from_this<FileJob> {
    std::shared_ptr<Downloader::State> state;
    DownloadFile file;
    int fd = -1;
    int attempt = 0;         // failed attempts on the current host
    int host = 0;            // 0 main, 1 fallback
    bool holdsSlot = false;  // one of the maxConcurrent transfer slots
    std::string url;

    // --- the lane thread during a request ---
    int64_t written = 0;        // bytes received: in the partial, then in pending
    std::vector<char> pending;  // the last bytes received, not yet written
    Sha256 hasher;              // over every byte received
    bool restartFromZero = false;
    std::string attemptError;
    int32_t attemptStatus = 0;      // the HTTP status of the last answer, 0 for none
    std::string attemptRetryAfter;  // its Retry-After header
    bool writeFailed = false;
    bool writeFatal = false;  // a retry cannot help (the file-size limit)

    const std::string& Base() const {
        return host == 0 ? state->params.mainUrl : state->params.fallbackUrl;
    }

    void Prepare();
    void Request(double delaySeconds);
    bool OnHead(const framework::HttpHead& head);
    bool OnBody(const char* data, size_t size);
    void Ended(const framework::HttpOutcome& outcome);
    bool Keep(const char* data, size_t size);
    bool Flush();
    bool WriteAt(const char* data, size_t size, int64_t offset);
    void Verify();
    void Committed();
    void Retry();
    void Truncate();
    void End();
    void Fail(const std::string& why);
};

// A slot covers a file's transfer: a verified file gives it to the next file
// while it waits for its rename. The next files are opened ahead, a batch at a
// time and up to twice the slots, so a freed slot starts one at once on the
// thread that freed it, with no hand-off to the file thread (whose batches
// the renames slow down). The files begun but not ended stay within five times
// the slots, which bounds the descriptors held.
void Downloader::State::TakeWork(Launch& launch) {
    const int limit = std::max(1, params.maxConcurrent);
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

// --- FileJob ---

void FileJob::Prepare() {
    const auto path = state->cache.PartialPath(file.sha256);
    try {
        try {
            fd = OpenCacheFile(path, O_RDWR | O_CREAT);
        } catch (const CacheError&) {
            // Our own name in our own folder: anything but a file there (a
            // link planted to make the download write elsewhere) goes, and
            // the open is tried again; else the open's own error stands.
            if (!RemoveIfNotRegularFile(path))
                throw;
            state->Warn(fmt::format("Removed '{}' from the cache: it was not a regular file",
                                    path.string()));
            fd = OpenCacheFile(path, O_RDWR | O_CREAT);
        }
    } catch (const CacheError& e) {
        return Fail(e.what());
    }
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return Fail(fmt::format("cannot read '{}': {}", path.string(), Errno()));
    int64_t existing = info.st_size;
    if (existing > file.size)
        existing = 0;  // not a prefix of this file
    if (existing > 0) {
        try {
            // The prefix left by an earlier run joins the running hash once.
            Sha256 prefix;
            std::vector<char> buffer(1 << 20);
            int64_t offset = 0;
            while (offset < existing) {
                const ssize_t n =
                    pread(fd, buffer.data(),
                          static_cast<size_t>(std::min<int64_t>(existing - offset, buffer.size())),
                          offset);
                if (n <= 0)
                    throw CacheError(Errno());
                prefix.Update(buffer.data(), static_cast<size_t>(n));
                offset += n;
            }
            hasher = std::move(prefix);
        } catch (const CacheError&) {
            existing = 0;
        }
    }
    if (existing == 0) {
        // A new file is empty already; only a leftover needs the truncate.
        if (info.st_size > 0 && ftruncate(fd, 0) != 0)
            return Fail(fmt::format("cannot reset '{}': {}", path.string(), Errno()));
        hasher = Sha256();
    }
    written = existing;
    state->bytes += written;
    if (written == file.size)
        return Verify();
    Request(0);  // at once if a slot is free, else when one is
}

void FileJob::Request(double delaySeconds) {
    if (state->stopping)
        return End();
    if (!holdsSlot && !state->TakeSlot(shared_from_this(), delaySeconds))
        return;
    url = core::AppendUrlPath(Base(), file.name);
    attemptError.clear();
    attemptStatus = 0;
    attemptRetryAfter.clear();
    restartFromZero = false;
    framework::HttpStreamRequest request;
    request.url = url;
    request.connectTimeoutSeconds = state->params.timeoutSeconds;
    request.stallTimeoutSeconds = state->params.timeoutSeconds;
    request.lowSpeedBytesPerSecond = state->params.lowSpeedBytesPerSecond;
    request.rangeStart = written;
    request.delaySeconds = delaySeconds;
    auto self = shared_from_this();
    request.onHead = [self](const framework::HttpHead& head) { return self->OnHead(head); };
    request.onBody = [self](const char* data, size_t size) { return self->OnBody(data, size); };
    request.onDone = [self](const framework::HttpOutcome& outcome) { self->Ended(outcome); };
    request.stop = std::shared_ptr<const std::atomic<bool>>(state, &state->stopping);
    framework::HttpClient::Shared().Start(std::move(request));
}

bool FileJob::OnHead(const framework::HttpHead& head) {
    if (state->stopping)
        return false;
    const int32_t code = head.statusCode;
    attemptStatus = code;
    attemptRetryAfter = head.retryAfter;
    if (code == 416 && written > 0) {
        restartFromZero = true;  // the server will not resume: start over
        return false;
    }
    if (code < 200 || code >= 300) {
        attemptError = fmt::format("HTTP {}", code);
        return false;
    }
    int64_t expectedLength = file.size;
    if (code == 206 && written > 0) {
        const auto range = ParseContentRange(head.contentRange);
        if (!range || range->first != written) {
            restartFromZero = true;
            return false;
        }
        if (range->total >= 0 && range->total != file.size) {
            attemptError = fmt::format("wrong length: the server has {} bytes, expected {}",
                                       range->total, file.size);
            Truncate();
            return false;
        }
        expectedLength = file.size - written;
    } else if (written > 0) {
        // The range was ignored: the body starts at byte 0.
        state->bytes -= written;
        Truncate();
    }
    if (head.contentLength >= 0 && head.contentLength != expectedLength) {
        attemptError = fmt::format("wrong length: the server sends {} bytes, expected {}",
                                   head.contentLength, expectedLength);
        return false;
    }
    return true;
}

bool FileJob::OnBody(const char* data, size_t size) {
    if (state->stopping)
        return false;
    if (written + static_cast<int64_t>(size) > file.size) {
        attemptError = fmt::format("wrong length: more than the expected {} bytes", file.size);
        return false;
    }
    hasher.Update(data, size);
    written += static_cast<int64_t>(size);
    state->bytes += static_cast<int64_t>(size);
    state->PostProgress();
    if (!Keep(data, size)) {
        writeFailed = true;
        return false;
    }
    return true;
}

// Adds the bytes just received to what waits for the next write, writing once
// a whole write's worth is there (straight from the receive buffer when it
// holds that much alone).
bool FileJob::Keep(const char* data, size_t size) {
    if (pending.empty() && size >= kWriteSize)
        return WriteAt(data, size, written - static_cast<int64_t>(size));
    if (pending.capacity() == 0) {
        // What the file still needs, if less: most files are far smaller
        // than a write, and fresh pages cost a fault each.
        const int64_t left = file.size - written + static_cast<int64_t>(size);
        pending.reserve(static_cast<size_t>(std::min<int64_t>(left, kWriteSize)));
    }
    pending.insert(pending.end(), data, data + size);
    return pending.size() < kWriteSize || Flush();
}

bool FileJob::Flush() {
    if (pending.empty())
        return true;
    const bool ok =
        WriteAt(pending.data(), pending.size(), written - static_cast<int64_t>(pending.size()));
    pending.clear();
    return ok;
}

bool FileJob::WriteAt(const char* data, size_t size, int64_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, offset + static_cast<int64_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            writeFatal = errno == EFBIG;
            attemptError = fmt::format("cannot write the partial file: {}", Errno());
            if (writeFatal)
                attemptError += fmt::format(" (the process may write files of at most {} bytes)",
                                            FileSizeLimit());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The request has ended and all it received is hashed and in the partial (or
// a write failed). Runs on the request's lane thread.
void FileJob::Ended(const framework::HttpOutcome& outcome) {
    // Everything received goes to the partial first, so a retry, or a later
    // run after a cancel, resumes after it.
    if (!writeFailed && !Flush())
        writeFailed = true;
    if (std::exchange(writeFailed, false)) {
        // What reached the file is unknown: none of it can be resumed from.
        const std::string why = attemptError;  // the truncate may put its own
        state->bytes -= written;
        Truncate();
        if (state->stopping)
            return End();
        attemptError = why;
        if (writeFatal)
            return Fail(attemptError);
        return Retry();
    }
    if (state->stopping)
        return End();
    if (restartFromZero) {
        state->bytes -= written;
        Truncate();
        return Request(0);
    }
    if (!attemptError.empty())
        return Retry();
    if (outcome.aborted) {
        // Stopped from outside (the client cancelling everything at shutdown).
        state->Fail(file.name, "Download cancelled");
        return End();
    }
    if (!outcome.error.empty()) {
        attemptError =
            outcome.timedOut ? fmt::format("timed out ({})", outcome.error) : outcome.error;
        return Retry();
    }
    if (written != file.size) {
        attemptError =
            fmt::format("wrong length: received {} bytes, expected {}", written, file.size);
        return Retry();
    }
    Verify();
}

void FileJob::Verify() {
    const std::string actual = hasher.FinalHex();
    if (actual != file.sha256) {
        attemptError = fmt::format("SHA-256 does not match (got {})", actual);
        state->bytes -= written;
        Truncate();  // some byte is wrong; none of them can be kept
        return Retry();
    }
    std::vector<char>().swap(pending);
    if (std::exchange(holdsSlot, false))
        state->ReleaseSlot();
    state->QueueMove(shared_from_this());
}

// The file is in bundles/; the batch's caller ends it (no slot is held since
// Verify).
void FileJob::Committed() {
    close(fd);
    fd = -1;
    state->finished += 1;
}

void FileJob::Retry() {
    const auto& params = state->params;
    if (attempt < params.retry) {
        ++attempt;
        const double delay =
            RetryWaitSeconds(params.backoffSeconds, attempt, attemptStatus, attemptRetryAfter);
        state->Warn(fmt::format("Retrying '{}' in {:.2f} s (retry {} of {}): {}", url, delay,
                                attempt, params.retry, attemptError));
        return Request(delay);
    }
    if (host == 0 && !params.fallbackUrl.empty()) {
        host = 1;
        attempt = 0;
        state->Warn(fmt::format("Trying the fallback host '{}' after '{}': {}", params.fallbackUrl,
                                url, attemptError));
        return Request(BackoffSeconds(params.backoffSeconds, 1));
    }
    Fail(attemptError);
}

void FileJob::Truncate() {
    if (ftruncate(fd, 0) != 0)
        attemptError = fmt::format("cannot reset the partial file: {}", Errno());
    hasher = Sha256();
    written = 0;
    pending.clear();
}

void FileJob::End() {
    if (fd >= 0)
        close(fd);
    fd = -1;
    if (std::exchange(holdsSlot, false)) {
        std::lock_guard lock(state->mutex);
        --state->transferring;
    }
    state->JobEnded();
}

void FileJob::Fail(const std::string& why) {
    const std::string where = url.empty() ? std::string() : fmt::format(" from '{}'", url);
    state->Fail(file.name, fmt::format("Failed to download '{}'{}: {}", file.name, where, why));
    End();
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

#include "platform/assets/transfer/FileJob.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/assets/cache/CacheFile.h"
#include "platform/assets/cache/DiskSpace.h"
#include "platform/assets/transfer/ContentRange.h"
#include "platform/assets/transfer/RetryBackoff.h"
#include "platform/core/UrlText.h"
#include "platform/threads/WorkerPool.h"

namespace manna::assets {

namespace {

// Received bytes reach the partial in writes of up to this size: a write costs
// per call and per page far more than per byte, and a file written in one
// call lets the page cache take it in large pages.
constexpr size_t kWriteSize = 256 * 1024;

std::string Errno() {
    return std::strerror(errno);
}

// The process's file-size limit (RLIMIT_FSIZE) in bytes, for the error text.
uint64_t FileSizeLimit() {
    rlimit limit{};
    return getrlimit(RLIMIT_FSIZE, &limit) == 0 ? limit.rlim_cur : 0;
}

}  // namespace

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
    if (host == 0 && state->mainTurnsAway) {
        host = 1;
        attempt = 0;
    }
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
    const bool canFallBack = host == 0 && !params.fallbackUrl.empty();
    if (attempt < params.retry) {
        const RetryWait plan = PlanRetryWait(params.backoffSeconds, attempt + 1, attemptStatus,
                                             attemptRetryAfter, params.maxRetryAfterSeconds);
        std::string cause = attemptError;
        if (plan.askedSeconds) {
            cause += fmt::format(", asked to wait {} (Retry-After)",
                                 DescribeRetryAfter(*plan.askedSeconds));
            if (canFallBack && plan.capped)
                return ToFallback(
                    fmt::format("{}, over the {:.0f} s limit", cause, params.maxRetryAfterSeconds));
            if (host == 0 && state->NoteAskedToWait(file.name))
                return ToFallback(cause);
            if (plan.capped)
                cause += fmt::format(", waiting the {:.0f} s limit", params.maxRetryAfterSeconds);
        }
        ++attempt;
        state->Warn(fmt::format("Retrying '{}' in {:.2f} s (retry {} of {}): {}",
                                core::RedactUrl(url), plan.seconds, attempt, params.retry, cause));
        if (plan.askedSeconds)
            return state->Sleep(shared_from_this(), plan.seconds);
        return Request(plan.seconds);
    }
    if (canFallBack)
        return ToFallback(attemptError);
    Fail(attemptError);
}

void FileJob::ToFallback(const std::string& why) {
    host = 1;
    attempt = 0;
    state->Warn(fmt::format("Trying the fallback host '{}' after '{}': {}",
                            core::RedactUrl(state->params.fallbackUrl), core::RedactUrl(url), why));
    Request(BackoffSeconds(state->params.backoffSeconds, 1));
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
    const std::string where = url.empty() ? std::string() : fmt::format(" from '{}'", core::RedactUrl(url));
    std::string what;
    if (state->params.describeFile)
        if (const std::string text = state->params.describeFile(file.name); !text.empty())
            what = " (" + text + ")";
    state->Fail(file.name,
                fmt::format("Failed to download '{}'{}{}: {}", file.name, what, where, why));
    End();
}

}  // namespace manna::assets

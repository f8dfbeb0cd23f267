/*
 * Carries report bodies from the calling thread to an HTTP endpoint through a queue that one
 * worker thread empties. The mutex guards the queue, the busy and stopping flags and the kept
 * failure; wake_ tells the worker about work or shutdown, and idle_ tells Flush that a send has
 * ended.
 */
#include "platform/crash/ReportSender.h"

#include <curl/curl.h>

#include <string>
#include <utility>

namespace manna::crash {

namespace {
// Claims the whole chunk as consumed, since a smaller count would make curl abort the transfer.
// Without a write function curl would print the response to stdout.
size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}
}  // namespace

ReportSender::ReportSender(std::string endpoint, double timeoutSeconds)
    : endpoint_(std::move(endpoint)), timeoutSeconds_(timeoutSeconds) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Started last, because Run uses the mutex, queue and flags at once.
    thread_ = std::thread([this] { Run(); });
}

ReportSender::~ReportSender() {
    {
        // Unsent reports stay on disk; only the send in flight is waited for.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void ReportSender::Queue(std::string body) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(body));
    }
    wake_.notify_one();
}

void ReportSender::Flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

std::optional<std::string> ReportSender::TakeFailure() {
    std::lock_guard lock(mutex_);
    return std::exchange(failure_, std::nullopt);
}

void ReportSender::Run() {
    for (;;) {
        std::string body;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Woken with nothing queued means stopping_ is set, so the thread ends.
            if (queue_.empty())
                return;
            body = std::move(queue_.front());
            queue_.pop_front();
            // Set under the same lock as the pop; otherwise Flush could see an empty queue and
            // return while this body is still unsent.
            busy_ = true;
        }
        // Sent without the lock, so Queue never waits for the network.
        const std::string error = Send(body);
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
            // An earlier failure not yet taken wins over this one.
            if (!error.empty() && !failure_)
                failure_ = error;
        }
        idle_.notify_all();
    }
}

std::string ReportSender::Send(const std::string& body) const {
    CURL* curl = curl_easy_init();
    if (!curl)
        return "could not start a transfer";
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, endpoint_.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutSeconds_ * 1000));
    // Keeps curl from using signals for timeouts, which is unsuitable off the main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    std::string error;
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // CURLE_OK only means that the exchange completed, so the status is checked too: 204 passes,
    // while 500 becomes "HTTP status 500".
    if (code != CURLE_OK)
        error = curl_easy_strerror(code);
    else if (status < 200 || status >= 300)
        error = "HTTP status " + std::to_string(status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return error;
}

}  // namespace manna::crash

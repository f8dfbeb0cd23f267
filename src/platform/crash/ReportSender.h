#pragma once
// Posts report bodies to an HTTP endpoint on one thread of its own, in the
// order they were queued. A failed send is dropped (reports stay on disk) and
// its reason kept for the main thread to log: TakeFailure returns it once.
// Thread-safe; the destructor drops what is still queued (the reports are
// on disk), waits for the send in flight, and joins.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace manna::crash {

class ReportSender {
public:
    ReportSender(std::string endpoint, double timeoutSeconds);
    ~ReportSender();
    ReportSender(const ReportSender&) = delete;
    ReportSender& operator=(const ReportSender&) = delete;

    void Queue(std::string body);
    // Blocks until the queue is empty and no send is running.
    void Flush();
    // The reason of the first failed send not yet taken, if any.
    std::optional<std::string> TakeFailure();

private:
    void Run();
    std::string Send(const std::string& body) const;  // "" on success

    const std::string endpoint_;
    const double timeoutSeconds_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::string> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::optional<std::string> failure_;
    std::thread thread_;
};

}  // namespace manna::crash

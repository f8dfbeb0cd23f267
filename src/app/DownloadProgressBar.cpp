/*
 * Keeps the latest download counters and a short history of byte counts, and draws them as one
 * terminal line. Update records a sample and, when a redraw is due, calls Draw, which passes the
 * counters and Speed's result to the stateless Render. PrintAbove and Finish use drawn_ to know
 * whether a bar is on screen. The public members that touch this state take the mutex; Draw, Erase
 * and Speed rely on their caller holding it.
 */
#include "app/DownloadProgressBar.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace manna::app {

namespace {

constexpr double kRedrawSeconds = 0.1;
constexpr double kSpeedWindowSeconds = 2.0;

std::string Megabytes(int64_t bytes) {
    return fmt::format("{:.1f}", static_cast<double>(bytes) / 1048576.0);
}

// The negated test also catches NaN. The limit 359999 is 99:59:59, and rounding up turns 59.2 s
// into "01:00".
std::string Remaining(double seconds) {
    if (!(seconds >= 0) || seconds > 359999)
        return "--:--";
    const auto s = static_cast<int64_t>(std::ceil(seconds));
    return s >= 3600 ? fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60)
                     : fmt::format("{:02}:{:02}", s / 60, s % 60);
}

}  // namespace

DownloadProgressBar::DownloadProgressBar(std::FILE* out, int width)
    : out_(out), width_(std::max(width, 40)) {}

bool DownloadProgressBar::StdoutIsTerminal() {
    const char* term = std::getenv("TERM");
    return ::isatty(STDOUT_FILENO) == 1 && term && std::strcmp(term, "dumb") != 0;
}

int DownloadProgressBar::TerminalWidth() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

std::string DownloadProgressBar::Render(const DownloadCounts& c, double bytesPerSecond, int width) {
    const double fraction =
        c.totalBytes > 0 ? std::clamp(static_cast<double>(c.bytes) / c.totalBytes, 0.0, 1.0)
                         : (c.totalFiles > 0 ? static_cast<double>(c.files) / c.totalFiles : 0.0);
    const std::string speed =
        bytesPerSecond > 0 ? Megabytes(static_cast<int64_t>(bytesPerSecond)) + " MB/s" : "-- MB/s";
    const std::string left =
        c.bytes >= c.totalBytes
            ? "00:00"
            : Remaining(bytesPerSecond > 0 ? (c.totalBytes - c.bytes) / bytesPerSecond : -1);
    const std::string tail =
        // Rounded down, so 100% means done.
        fmt::format(" {:3.0f}%  {}/{} files  {}/{} MB  {}  {} left", std::floor(fraction * 100),
                    c.files, c.totalFiles, Megabytes(c.bytes), Megabytes(c.totalBytes), speed,
                    left);
    // "Downloading [" + bar + "]" + tail fits the width, less one column so
    // the cursor never wraps.
    const int room = width - 1 - 14 - static_cast<int>(tail.size());
    // Example at width 80: 3 of 6 files, 10.0 of 20.0 MB at 2.0 MB/s give a tail of 52 characters,
    // so room is 80 - 1 - 14 - 52 = 13, of which 6 are filled.
    if (room < 5) {
        // No room for the bar: the leading fields that fit.
        std::string fields = tail.substr(1);
        // Cuts one field at a time at the last double space. The test against 0 protects a
        // one-digit percentage, whose padding puts a double space at the very start.
        while (static_cast<int>(fields.size()) > width - 1 && fields.rfind("  ") != 0 &&
               fields.rfind("  ") != std::string::npos)
            fields.resize(fields.rfind("  "));
        return fields;
    }
    const int filled = static_cast<int>(std::floor(fraction * room));
    return "Downloading [" + std::string(filled, '#') + std::string(room - filled, '-') + "]" +
           tail;
}

// Averages between the oldest and newest samples kept. 0 means unknown, which Render shows as "--
// MB/s".
double DownloadProgressBar::Speed() const {
    if (samples_.size() < 2)
        return 0;
    const auto& [t0, b0] = samples_.front();
    const auto& [t1, b1] = samples_.back();
    return t1 > t0 ? static_cast<double>(b1 - b0) / (t1 - t0) : 0;
}

void DownloadProgressBar::Update(const DownloadCounts& counts, double now) {
    std::lock_guard lock(mutex_);
    if (finished_)
        return;
    counts_ = counts;
    samples_.emplace_back(now, counts.bytes);
    // Two samples stay however old they are, so a speed can still be worked out after a long gap
    // between updates.
    while (samples_.size() > 2 && samples_.front().first < now - kSpeedWindowSeconds)
        samples_.pop_front();
    const bool last = counts.totalFiles > 0 && counts.files >= counts.totalFiles;
    if (!last && lastDraw_ >= 0 && now - lastDraw_ < kRedrawSeconds)
        return;
    lastDraw_ = now;
    Draw();
}

void DownloadProgressBar::Finish() {
    std::lock_guard lock(mutex_);
    if (finished_)
        return;
    finished_ = true;
    // The newline is needed only when a bar is showing; clearing drawn_ then keeps PrintAbove from
    // drawing it again.
    if (drawn_)
        std::fputc('\n', out_);
    drawn_ = false;
    std::fflush(out_);
}

void DownloadProgressBar::PrintAbove(const std::function<void()>& print) {
    std::lock_guard lock(mutex_);
    const bool redraw = drawn_;
    if (redraw) {
        Erase();
        std::fflush(out_);
    }
    // Runs with the lock held, so print must not call Update, Finish or PrintAbove on this bar:
    // the mutex is not recursive.
    print();
    if (redraw)
        Draw();
}

void DownloadProgressBar::Erase() {
    std::fputs("\r\033[K", out_);
    drawn_ = false;
}

void DownloadProgressBar::Draw() {
    std::fprintf(out_, "\r\033[K%s", Render(counts_, Speed(), width_).c_str());
    // The bar has no newline, so a line-buffered stream would hold it back without this flush.
    std::fflush(out_);
    drawn_ = true;
}

}  // namespace manna::app

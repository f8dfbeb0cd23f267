#pragma once
// On a terminal, one live line at the bottom of `manna run`'s output for the
// running download: files, bytes, speed and remaining time, redrawn in place
// (carriage return, erase line) at most every tenth of a second. Every other
// line (the log's own, progress lines included) is printed above it: the bar
// is erased, the line printed, the bar drawn again. Not used when the output
// is not a terminal, so pipes and files get plain lines only.
//
// Update runs on the main thread; PrintAbove may be called from any thread
// (the engine log's sink is), so both take one lock.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace manna::app {

struct DownloadCounts {
    int32_t files = 0, totalFiles = 0;
    int64_t bytes = 0, totalBytes = 0;
};

class DownloadProgressBar {
public:
    // out: the terminal's stream; width: its columns.
    DownloadProgressBar(std::FILE* out, int width);

    // True when stdout is a terminal that can redraw a line in place.
    static bool StdoutIsTerminal();
    // The terminal's width in columns (80 when unknown).
    static int TerminalWidth();

    // The counters at unscaled time `now` (seconds). Redraws when due, and
    // always for the last file.
    void Update(const DownloadCounts& counts, double now);
    // Leaves the last drawn bar as a plain line; later updates draw none.
    void Finish();
    // Runs print, which writes whole lines, with the bar erased, then draws
    // the bar again below them.
    void PrintAbove(const std::function<void()>& print);

    // The bar's text for these counts, speed (bytes per second, 0: unknown)
    // and width, without control characters.
    static std::string Render(const DownloadCounts& counts, double bytesPerSecond, int width);

private:
    void Draw();   // lock held
    void Erase();  // lock held
    double Speed() const;

    std::mutex mutex_;
    std::FILE* out_;
    int width_;
    bool drawn_ = false, finished_ = false;
    double lastDraw_ = -1;
    DownloadCounts counts_;
    // (time, bytes) of recent updates, for a speed over the last seconds.
    std::deque<std::pair<double, int64_t>> samples_;
};

}  // namespace manna::app

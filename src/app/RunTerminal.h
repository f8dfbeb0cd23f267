#pragma once
// Where `manna run` writes: plain lines when stdout is not a terminal; on a
// terminal, the same lines with one live download bar below them while the
// resource module's downloader runs (DownloadProgressBar). Attaches to the
// engine's log and frames on construction and detaches on destruction, which
// must come before the engine's. Main thread, except that the log's sink may
// be called from any thread.

#include <memory>
#include <string>

namespace manna::engine {
class Engine;
}

namespace manna::app {

class DownloadProgressBar;

class RunTerminal {
public:
    // live: draw the bar (normally DownloadProgressBar::StdoutIsTerminal()).
    RunTerminal(engine::Engine& engine, bool live);
    ~RunTerminal();
    RunTerminal(const RunTerminal&) = delete;
    RunTerminal& operator=(const RunTerminal&) = delete;

    // One line on stdout, above the bar when there is one.
    void Line(const std::string& text);
    // Ends the bar, leaving its last state as a line.
    void Finish();

private:
    void Poll();
    void Refresh();  // Poll when on the main thread

    engine::Engine& engine_;
    std::unique_ptr<DownloadProgressBar> bar_;
    int hookId_ = 0;
    bool downloadEnded_ = false;
};

}  // namespace manna::app

#pragma once
// Where `manna run` writes: the log's plain lines on stdout, its warnings and
// errors on stderr, each kept or dropped by the view's level; on a terminal,
// with one live download bar below them while the resource module's
// downloader runs (DownloadProgressBar). Attaches to the engine's log and
// frames on construction and detaches on destruction, which must come before
// the engine's. Main thread, except that the log's sink may be called from
// any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/framework/Log.h"

namespace manna::engine {
class Engine;
enum class LogType : int32_t;
}  // namespace manna::engine

namespace manna::app {

class DownloadProgressBar;

class RunTerminal {
public:
    // live: draw the bar (normally DownloadProgressBar::StdoutIsTerminal()).
    // shown: the lowest level printed; the engine's plain lines count as info,
    // its warnings as warnings; errors always show.
    RunTerminal(engine::Engine& engine, bool live, framework::LogLevel shown);
    ~RunTerminal();
    RunTerminal(const RunTerminal&) = delete;
    RunTerminal& operator=(const RunTerminal&) = delete;

    // The terminal's sink without the bar, dropping lines below `shown`: the
    // engine's default from before it exists (RunCommand sets it).
    static std::function<void(engine::LogType, const std::string&)> FilteredSink(
        framework::LogLevel shown);

    // One line of the log at info level on stdout, above the bar when there is one.
    void Line(const std::string& text);
    // Ends the bar, leaving its last state as a line.
    void Finish();

private:
    void Poll();
    void Refresh();  // Poll when on the main thread
    bool Shows(framework::LogLevel level) const { return level >= shown_; }

    engine::Engine& engine_;
    framework::LogLevel shown_;
    std::unique_ptr<DownloadProgressBar> bar_;
    int hookId_ = 0;
    bool downloadEnded_ = false;
};

}  // namespace manna::app

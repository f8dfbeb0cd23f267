#pragma once
// The engine's log. Every line, with the secrets of its URLs taken out
// (core/UrlText.h), goes to the sink (the terminal by default) and
// raises the log-message event with (message, stack trace, type). The event is
// raised on the main thread only: lines written on other threads reach the
// sink at once and the event in the next frame. A handler that logs does not
// re-raise the event, so a reporter can never feed back into the log.

#include <functional>
#include <mutex>
#include <string>

#include "platform/core/Delegate.h"

namespace manna::engine {

// The engine's log types, with their fixed values.
enum class LogType : int32_t { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };
const char* ToString(LogType type);

class EngineLog {
public:
    using Sink = std::function<void(LogType, const std::string& message)>;
    using MessageEvent = core::DelegateList<void(const std::string& message,
                                                 const std::string& stackTrace, LogType)>;

    EngineLog();

    void Write(LogType type, const std::string& message);
    void Write(LogType type, const std::string& message, const std::string& stackTrace);

    // Replaces where lines are printed (default: DefaultSink()).
    void SetSink(Sink sink);
    // The sink every new engine's log starts with: TerminalSink() unless a
    // program set its own (a tool's view that drops lines below its level,
    // from the engine's first line on). Set it before making an engine.
    static void SetDefaultSink(Sink sink);
    static Sink DefaultSink();
    // Prints plain lines to stdout, warnings and errors to stderr with
    // "[Warning] " or "[Error] " before the message; flushes each line.
    static Sink TerminalSink();
    // Raised for every line the engine logs.
    MessageEvent& logMessageReceived() { return event_; }

private:
    void Raise(LogType type, const std::string& message, const std::string& stackTrace);

    std::mutex sinkMutex_;
    Sink sink_;
    MessageEvent event_;
    bool raising_ = false;
};

// The stack of the calling thread as text, one frame a line.
std::string CaptureStackTrace(int skipFrames = 1);

}  // namespace manna::engine

#include "platform/engine/EngineLog.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdio>

#include "platform/core/UrlText.h"
#include "platform/engine/Engine.h"

namespace manna::engine {

const char* ToString(LogType type) {
    switch (type) {
        case LogType::Error:
            return "Error";
        case LogType::Assert:
            return "Assert";
        case LogType::Warning:
            return "Warning";
        case LogType::Log:
            return "Log";
        case LogType::Exception:
            return "Exception";
    }
    return "Log";
}

namespace {
EngineLog::Sink& DefaultSinkSlot() {
    static EngineLog::Sink sink;
    return sink;
}
}  // namespace

void EngineLog::SetDefaultSink(Sink sink) {
    DefaultSinkSlot() = std::move(sink);
}

EngineLog::Sink EngineLog::DefaultSink() {
    return DefaultSinkSlot() ? DefaultSinkSlot() : TerminalSink();
}

EngineLog::EngineLog() : sink_(DefaultSink()) {}

EngineLog::Sink EngineLog::TerminalSink() {
    return [](LogType type, const std::string& message) {
        // Warnings and errors are diagnostics: stderr, so that stdout carries the log.
        std::FILE* out = type == LogType::Log ? stdout : stderr;
        if (out == stderr)
            std::fflush(stdout);  // keeps the order where both reach one file
        const char* tag = type == LogType::Log       ? ""
                          : type == LogType::Warning ? "[Warning] "
                                                     : "[Error] ";
        std::fprintf(out, "%s%s\n", tag, message.c_str());
        std::fflush(out);
    };
}

void EngineLog::SetSink(Sink sink) {
    std::lock_guard lock(sinkMutex_);
    sink_ = std::move(sink);
}

void EngineLog::Write(LogType type, const std::string& message) {
    const bool wantsStack =
        type == LogType::Error || type == LogType::Exception || type == LogType::Assert;
    // Skipping two frames drops CaptureStackTrace and this Write, so the trace starts at the code
    // that logged.
    Write(type, message, wantsStack ? CaptureStackTrace(2) : std::string());
}

void EngineLog::Write(LogType type, const std::string& raw, const std::string& stackTrace) {
    // Secrets in URLs (user information, query values) never reach a line.
    const std::string message = core::RedactUrls(raw);
    {
        // The sink runs under the lock, so lines from different threads are handed over one at a
        // time. The mutex is not recursive: a sink must not call Write or SetSink itself.
        std::lock_guard lock(sinkMutex_);
        if (sink_)
            sink_(type, message);
    }
    if (Engine::PostUnlessMainThread(
            [this, type, message, stackTrace] { Raise(type, message, stackTrace); }))
        return;
    Raise(type, message, stackTrace);
}

void EngineLog::Raise(LogType type, const std::string& message, const std::string& stackTrace) {
    if (raising_)
        return;  // a handler's own lines are printed, never re-raised
    raising_ = true;
    // The flag is cleared on a throw as well, otherwise one throwing handler would silence the
    // event from then on.
    try {
        event_.Broadcast(message, stackTrace, type);
    } catch (...) {
        raising_ = false;
        throw;
    }
    raising_ = false;
}

std::string CaptureStackTrace(int skipFrames) {
    void* frames[32];
    const int count = backtrace(frames, 32);
    char** symbols = backtrace_symbols(frames, count);
    std::string text;
    for (int i = skipFrames; i < count && symbols; ++i) {
        std::string line = symbols[i];
        // "module(mangled+0x12) [0x...]": demangle the function name if present.
        auto open = line.find('(');
        auto plus = line.find('+', open);
        // In "app(_Z3foov+0x12)" open is 3 and plus is 11, so the 7 characters "_Z3foov" are cut
        // out and the line becomes "foo()". An empty name, as in "app(+0x12)", or one that does
        // not demangle keeps the raw line.
        if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
            std::string mangled = line.substr(open + 1, plus - open - 1);
            int status = 0;
            char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
            if (status == 0 && demangled)
                line = demangled;
            std::free(demangled);
        }
        text += line;
        text += '\n';
    }
    // The array and its strings are one allocation, so a single free releases them all.
    std::free(symbols);
    return text;
}

}  // namespace manna::engine

/*
 * Filters, redacts and routes one log line at a time. A line that passes the shared minimum level
 * has its URLs redacted, then goes to the observer, then to the running engine's log or, with no
 * engine, to the standard streams.
 */
#include "platform/framework/Log.h"

#include <atomic>
#include <cstdio>

#include "platform/core/UrlText.h"
#include "platform/engine/Engine.h"

namespace manna::framework {

namespace {
std::atomic<LogLevel> g_minimum{LogLevel::Debug};
std::function<void(LogLevel, const std::string&)> g_observer;
}  // namespace

void Log::SetObserver(std::function<void(LogLevel, const std::string&)> observer) {
    g_observer = std::move(observer);
}

const char* ToString(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "Debug";
        case LogLevel::Info:
            return "Info";
        case LogLevel::Warning:
            return "Warning";
        case LogLevel::Error:
            return "Error";
        case LogLevel::Fatal:
            return "Fatal";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "Info";
}

void Log::SetMinimumLevel(LogLevel level) {
    g_minimum = level;
}
LogLevel Log::MinimumLevel() {
    return g_minimum;
}

void Log::Write(LogLevel level, const std::string& raw) {
    if (level < g_minimum.load())
        return;
    // Secrets in URLs (user information, query values) never reach a line.
    const std::string message = core::RedactUrls(raw);
    if (g_observer)
        g_observer(level, message);
    engine::LogType type = engine::LogType::Log;
    if (level == LogLevel::Warning)
        type = engine::LogType::Warning;
    // Relies on the enumerator order: Fatal (4) compares above Error (3), so both become errors.
    if (level >= LogLevel::Error)
        type = engine::LogType::Error;
    if (auto* engine = engine::Engine::Current()) {
        engine->log().Write(type, message);
        return;
    }
    std::fprintf(level >= LogLevel::Warning ? stderr : stdout, "%s\n", message.c_str());
}

}  // namespace manna::framework

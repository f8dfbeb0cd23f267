#pragma once
// The framework's levelled log. Lines go to the engine's log: debug and info as
// plain lines, warning as warnings, error and fatal as errors. Lines below the
// minimum level are dropped. Any thread.

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <string>

namespace manna::framework {

enum class LogLevel : int32_t { Debug = 0, Info = 1, Warning = 2, Error = 3, Fatal = 4 };
const char* ToString(LogLevel level);

class Log {
public:
    static void Write(LogLevel level, const std::string& message);
    static void SetMinimumLevel(LogLevel level);
    static LogLevel MinimumLevel();
    // Sees every line that passes the minimum level, with its framework level,
    // before it reaches the engine's log (tests check levels the engine log
    // folds together). Set it before lines are written; empty removes it.
    static void SetObserver(std::function<void(LogLevel, const std::string&)> observer);

    static void Debug(const std::string& message) { Write(LogLevel::Debug, message); }
    static void Info(const std::string& message) { Write(LogLevel::Info, message); }
    static void Warning(const std::string& message) { Write(LogLevel::Warning, message); }
    static void Error(const std::string& message) { Write(LogLevel::Error, message); }
    static void Fatal(const std::string& message) { Write(LogLevel::Fatal, message); }

    // Formatted forms: Log::Info("Loaded {} assets", n).
    template <typename... Args>
    static void Debug(fmt::format_string<Args...> f, Args&&... args) {
        Write(LogLevel::Debug, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    static void Info(fmt::format_string<Args...> f, Args&&... args) {
        Write(LogLevel::Info, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    static void Warning(fmt::format_string<Args...> f, Args&&... args) {
        Write(LogLevel::Warning, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    static void Error(fmt::format_string<Args...> f, Args&&... args) {
        Write(LogLevel::Error, fmt::format(f, std::forward<Args>(args)...));
    }
};

}  // namespace manna::framework

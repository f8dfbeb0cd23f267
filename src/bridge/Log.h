#pragma once
// The SDK module's error log: writes to the engine's log as errors (to stderr
// when no engine runs). Any thread.

#include <string>

namespace MobileApp {

class Log {
public:
    Log() = delete;
    static void Error(const std::string& message);
};

}  // namespace MobileApp

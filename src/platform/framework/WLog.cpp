#include "platform/framework/WLog.h"

#include "platform/core/Text.h"
#include "platform/framework/Log.h"

using manna::framework::Log;
using manna::framework::LogLevel;

WLogValue::WLogValue(float value) : text_(manna::core::FloatText(value)) {}
WLogValue::WLogValue(double value) : text_(manna::core::DoubleText(value)) {}

std::atomic<const char*> WLog::_projectName{"Editor_8558_"};

namespace {
std::string Tagged(const std::string& tag, const WLogValue& message) {
    return WLog::GetProgjectSign() + "[" + tag + "]" + message.Text();
}
std::string Plain(const WLogValue& message) {
    return WLog::GetProgjectSign() + message.Text();
}
}  // namespace

std::string WLog::GetProgjectSign() {
    _projectName = "8558_";
    return _projectName.load();
}

void WLog::Debug(const std::string& tag, const WLogValue& message) {
    Log::Write(LogLevel::Debug, Tagged(tag, message));
}

void WLog::Debug(const std::vector<WLogValue>& messages) {
    std::string line = GetProgjectSign() + " ";
    for (const auto& m : messages)
        line += m.Text();
    Log::Write(LogLevel::Debug, line);
}

void WLog::Info(const std::string& tag, const WLogValue& message) {
    Log::Write(LogLevel::Debug, Tagged(tag, message));
}
void WLog::Info(const WLogValue& message) {
    Log::Write(LogLevel::Debug, Plain(message));
}

void WLog::Warn(const std::string& tag, const WLogValue& message) {
    Log::Write(LogLevel::Warning, Tagged(tag, message));
}
void WLog::Warn(const WLogValue& message) {
    Log::Write(LogLevel::Warning, Plain(message));
}

void WLog::Error(const std::string& tag, const WLogValue& message) {
    Log::Write(LogLevel::Error, Tagged(tag, message));
}
void WLog::Error(const WLogValue& message) {
    Log::Write(LogLevel::Error, Plain(message));
}

void WLog::Assert(bool condition, const WLogValue& message) {
    if (!condition)
        Error(message);
}

#pragma once
// The project log facade: every line starts with the project sign "8558_".
// Tagged forms write sign + "[" + tag + "]" + text; untagged forms sign +
// text; the sequence form of Debug writes sign + " " + every value's text with
// no separator. Both Info forms write at the framework's debug level. An
// absent message writes nothing for its text. Any thread.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// One value of a log message, in the text the shell writes for it: numbers
// with '.' as decimal point, booleans as True/False, absent values as "".
class WLogValue {
public:
    WLogValue() = default;  // absent
    WLogValue(std::nullptr_t) {}
    WLogValue(std::nullopt_t) {}
    WLogValue(const char* text) : text_(text ? text : "") {}
    WLogValue(std::string_view text) : text_(text) {}
    WLogValue(const std::string& text) : text_(text) {}
    WLogValue(const std::optional<std::string>& text) : text_(text.value_or("")) {}
    WLogValue(bool value) : text_(value ? "True" : "False") {}
    WLogValue(char value) : text_(1, value) {}
    WLogValue(float value);
    WLogValue(double value);
    template <typename T,
              typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                          !std::is_same_v<T, char>>>
    WLogValue(T value) : text_(std::to_string(value)) {}

    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

class WLog {
    template <typename... Values>
    struct IsTaggedPair : std::false_type {};
    template <typename Tag, typename Message>
    struct IsTaggedPair<Tag, Message> : std::is_convertible<const Tag&, std::string> {};

public:
    WLog() = delete;

    // Sets the sign to "8558_" and returns it; every line takes its sign here.
    static std::string GetProgjectSign();

    static void Debug(const std::string& tag, const WLogValue& message);
    static void Debug(const std::vector<WLogValue>& messages);
    // Debug(a, 1, b): the sequence form. Two arguments whose first is text are
    // the tagged form, as above.
    template <typename... Values, typename = std::enable_if_t<!IsTaggedPair<Values...>::value>>
    static void Debug(const Values&... messages) {
        Debug(std::vector<WLogValue>{WLogValue(messages)...});
    }

    static void Info(const std::string& tag, const WLogValue& message);
    static void Info(const WLogValue& message);
    static void Warn(const std::string& tag, const WLogValue& message);
    static void Warn(const WLogValue& message);
    static void Error(const std::string& tag, const WLogValue& message);
    static void Error(const WLogValue& message);
    // The Error line of message when condition is false; nothing otherwise.
    static void Assert(bool condition, const WLogValue& message);

private:
    // The sign; only ever written with the same value, atomically.
    static std::atomic<const char*> _projectName;
};

#pragma once
// Writes JSON text into a buffer that is kept from one event to the next, so a
// steady stream of events reuses the same memory for its text. Invalid UTF-8
// in a value is written as U+FFFD instead of failing the whole event.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace MobileApp::Analytics {

class JsonText {
public:
    JsonText();
    ~JsonText();
    JsonText(const JsonText&) = delete;
    JsonText& operator=(const JsonText&) = delete;

    // The indented form: one member per line, two spaces per level, a space
    // after each colon. The reference stays valid until the next call.
    const std::string& Indented(const nlohmann::ordered_json& value);

    // One-off forms, for texts that are not on the hot path.
    static std::string IndentedCopy(const nlohmann::ordered_json& value);
    static std::string Compact(const nlohmann::ordered_json& value);

private:
    std::string buffer_;
    struct Writer;
    std::unique_ptr<Writer> writer_;
};

}  // namespace MobileApp::Analytics

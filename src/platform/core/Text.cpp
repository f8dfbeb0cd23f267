/*
 * Formats numbers through fmt, whose plain specifiers ignore the locale, and offers small prefix,
 * suffix and XML helpers.
 */
#include "platform/core/Text.h"

#include <fmt/format.h>

namespace manna::core {

std::string FloatText(float value) {
    return fmt::format("{}", value);
}
std::string DoubleText(double value) {
    return fmt::format("{}", value);
}
std::string FixedText(double value, int decimals) {
    return fmt::format("{:.{}f}", value, decimals);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    // substr clamps its count, so a text shorter than the prefix just compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}
bool EndsWith(std::string_view text, std::string_view suffix) {
    // The size test must come first, or the subtraction would wrap and substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string EscapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the '&' of an entity just written is not escaped again.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace manna::core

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
    return text.substr(0, prefix.size()) == prefix;
}
bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace manna::core

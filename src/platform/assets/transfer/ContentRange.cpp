#include "platform/assets/transfer/ContentRange.h"

#include <charconv>

namespace manna::assets {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Decimal digits only (no sign, no blanks) that fit an int64.
bool Number(std::string_view s, int64_t& out) {
    if (s.empty() || s.front() < '0' || s.front() > '9')
        return false;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
    return error == std::errc() && end == s.data() + s.size();
}

}  // namespace

std::optional<ContentRange> ParseContentRange(std::string_view value) {
    constexpr std::string_view kUnit = "bytes ";
    value = Trim(value);
    if (value.substr(0, kUnit.size()) != kUnit)
        return std::nullopt;
    value.remove_prefix(kUnit.size());
    const auto dash = value.find('-');
    const auto slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return std::nullopt;
    ContentRange range;
    if (!Number(value.substr(0, dash), range.first) ||
        !Number(value.substr(dash + 1, slash - dash - 1), range.last) || range.last < range.first)
        return std::nullopt;
    const auto total = value.substr(slash + 1);
    if (total != "*" && (!Number(total, range.total) || range.last >= range.total))
        return std::nullopt;
    return range;
}

}  // namespace manna::assets

// ParseRangeHeader (PackageServer.h): also built into the HTTP backend, which
// answers ranges with it.

#include <algorithm>
#include <charconv>

#include "platform/assets/tools/PackageServer.h"

namespace manna::assets {

ByteRange ParseRangeHeader(std::string_view header, uint64_t size) {
    const auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.remove_suffix(1);
        return s;
    };
    const auto number = [](std::string_view s, uint64_t& out) {
        if (s.empty())
            return false;
        const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
        return error == std::errc() && end == s.data() + s.size();
    };
    header = trim(header);
    constexpr std::string_view kUnit = "bytes=";
    if (header.size() < kUnit.size() || header.substr(0, kUnit.size()) != kUnit)
        return {};
    const auto rangeText = trim(header.substr(kUnit.size()));
    const auto dash = rangeText.find('-');
    if (rangeText.find(',') != std::string_view::npos || dash == std::string_view::npos)
        return {};
    const auto from = trim(rangeText.substr(0, dash)), to = trim(rangeText.substr(dash + 1));
    uint64_t first = 0, last = 0;
    if (from.empty()) {  // suffix: the last n bytes
        if (!number(to, last))
            return {};
        if (last == 0 || size == 0)
            return {ByteRange::Kind::Unsatisfiable};
        return {ByteRange::Kind::Partial, last >= size ? 0 : size - last, size - 1};
    }
    if (!number(from, first))
        return {};
    if (to.empty()) {
        last = UINT64_MAX;
    } else if (!number(to, last) || last < first) {
        return {};
    }
    if (first >= size)
        return {ByteRange::Kind::Unsatisfiable};
    return {ByteRange::Kind::Partial, first, std::min(last, size - 1)};
}

}  // namespace manna::assets

#pragma once
// The nesting bound every reader of outside JSON applies before parsing:
// real files nest a handful of levels, and a bound keeps recursive walks
// (parsers, copies, dumps, our own readers) far from the end of the stack
// whatever the input. Any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace manna::core {

inline constexpr size_t kJsonDepthLimit = 64;

// Null when arrays and objects in `text` nest no deeper than `limit`, else
// the reason: "nesting is deeper than 64 levels (at byte 70)". Brackets are
// counted outside strings, so a parser of the same text never goes deeper;
// the text need not be valid JSON (the parser refuses what is not).
std::optional<std::string> CheckJsonDepth(std::string_view text, size_t limit = kJsonDepthLimit);

}  // namespace manna::core

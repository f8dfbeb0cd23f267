#pragma once
// Points in time as the package formats write them: UTC, to the second, in
// the one form "2027-12-24T13:00:00Z". Kept as seconds since 1970-01-01 UTC.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace manna::assets {

// Nothing unless text is exactly "YYYY-MM-DDTHH:MM:SSZ" naming a real moment
// (years 1970 to 9999).
std::optional<int64_t> ParseUtcTime(std::string_view text);
std::string FormatUtcTime(int64_t secondsSinceEpoch);

// When a manifest packed at `now` expires, from what `manna pack --expiry`
// takes: a time as above, a date "YYYY-MM-DD" (its midnight, UTC), or a
// duration from now: a whole number followed by d (days), h (hours) or m
// (minutes), e.g. "365d". Nothing when the text is none of these.
std::optional<int64_t> ParseExpiry(std::string_view text, int64_t now);

}  // namespace manna::assets

#pragma once
// The Content-Range header of a 206 answer, as the downloader reads it when
// it resumes a partial file. Any thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace manna::assets {

struct ContentRange {
    int64_t first = 0;  // the first and last byte of the body
    int64_t last = 0;
    int64_t total = -1;  // the whole file's size, -1 when the server sent "*"
};

// "bytes FIRST-LAST/TOTAL" (TOTAL may be "*"), surrounding blanks ignored.
// Nothing for any other text, numbers past int64, LAST before FIRST, or a
// LAST at or past a known TOTAL.
std::optional<ContentRange> ParseContentRange(std::string_view value);

}  // namespace manna::assets

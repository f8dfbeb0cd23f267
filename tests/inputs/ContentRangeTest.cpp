// The Content-Range header of a resumed download.

#include <gtest/gtest.h>

#include "platform/assets/transfer/ContentRange.h"

namespace {

using manna::assets::ParseContentRange;

// Guards against a range taken from a header it does not say (a sign, an
// overflowing number, an end before the start or past the size), which would
// resume a download at the wrong byte.
TEST(ContentRangeTest, ReadsWellFormedRangesOnly) {
    const struct {
        const char* text;
        bool read;
        int64_t first, last, total;
    } cases[] = {
        {"bytes 100-199/1000", true, 100, 199, 1000},
        {"  bytes 0-9/*\t", true, 0, 9, -1},
        {"bytes 0-0/1", true, 0, 0, 1},
        {"bytes 0-9/10", true, 0, 9, 10},
        {"bytes 0-10/10", false, 0, 0, 0},
        {"bytes 9-0/10", false, 0, 0, 0},
        {"bytes -1-5/10", false, 0, 0, 0},
        {"bytes +1-5/10", false, 0, 0, 0},
        {"bytes 1 -5/10", false, 0, 0, 0},
        {"bytes 0-99999999999999999999/*", false, 0, 0, 0},
        {"bytes 0-9/99999999999999999999", false, 0, 0, 0},
        {"bytes 0-9", false, 0, 0, 0},
        {"bytes 0-9/", false, 0, 0, 0},
        {"bytes */10", false, 0, 0, 0},
        {"items 0-9/10", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto range = ParseContentRange(c.text);
        ASSERT_EQ(range.has_value(), c.read);
        if (range) {
            EXPECT_EQ(range->first, c.first);
            EXPECT_EQ(range->last, c.last);
            EXPECT_EQ(range->total, c.total);
        }
    }
}

}  // namespace

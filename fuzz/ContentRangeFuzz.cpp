// The Content-Range header a resumed download reads, on arbitrary bytes: it
// yields nothing or a range within itself (first <= last < total) that reads
// back the same from its own text.

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/assets/transfer/ContentRange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using manna::assets::ParseContentRange;
    const auto range =
        ParseContentRange(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!range)
        return 0;
    if (range->first < 0 || range->last < range->first ||
        (range->total != -1 && range->last >= range->total))
        std::abort();
    const std::string total = range->total < 0 ? "*" : std::to_string(range->total);
    const auto again =
        ParseContentRange(fmt::format("bytes {}-{}/{}", range->first, range->last, total));
    if (!again || again->first != range->first || again->last != range->last ||
        again->total != range->total)
        std::abort();
    return 0;
}

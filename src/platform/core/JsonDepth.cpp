/*
 * Measures bracket nesting in a single pass with one counter and no recursion.
 */
#include "platform/core/JsonDepth.h"

#include <fmt/format.h>

namespace manna::core {

std::optional<std::string> CheckJsonDepth(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;  // the escaped byte is never a quote that ends the string
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 64 the 65th open bracket fails, and i is its zero-based offset.
            if (++depth > limit)
                return fmt::format("nesting is deeper than {} levels (at byte {})", limit, i);
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The guard above skips stray closers, so the unsigned count cannot wrap.
            --depth;
        }
    }
    return std::nullopt;
}

}  // namespace manna::core

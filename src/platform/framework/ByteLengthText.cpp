/*
 * Picks the largest unit the count reaches, in steps of 1024, and prints the quotient with two
 * decimals; counts below 1024, negative ones included, stay whole. So 1536 gives 1.50 KB.
 */
#include "platform/framework/ByteLengthText.h"

#include "platform/core/Text.h"

namespace manna::framework {

std::string ByteLengthText(int64_t byteLength) {
    constexpr int64_t kKB = 1024;
    constexpr int64_t kMB = kKB * 1024;
    constexpr int64_t kGB = kMB * 1024;
    const auto value = static_cast<double>(byteLength);
    if (byteLength < kKB)
        return std::to_string(byteLength) + " Bytes";
    if (byteLength < kMB)
        return core::FixedText(value / kKB, 2) + " KB";
    if (byteLength < kGB)
        return core::FixedText(value / kMB, 2) + " MB";
    return core::FixedText(value / kGB, 2) + " GB";
}

}  // namespace manna::framework

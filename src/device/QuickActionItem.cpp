/*
 * Checks and prints a quick-action item and supplies the built-in list of four.
 */
#include "device/QuickActionItem.h"

namespace QuickActionPlugin {

bool QuickActionItem::IsValid() const {
    // One empty field is enough to fail the item. Only emptiness is tested, so a title of a single
    // space passes.
    return !title.empty() && !type.empty() && !iconName.empty() && !message.empty();
}

std::string QuickActionItem::ToString() const {
    return title + " (" + type + ")";
}

// Each call builds a new list, so a caller may change its copy freely. The element type allows
// empty slots, but all four here are filled, each with its own type string.
std::vector<std::optional<QuickActionItem>> DefaultQuickActionItems() {
    return {
        QuickActionItem("You matter to me.\xF0\x9F\xA5\xB0", "com.tessmarovine.encouragement.1",
                        "heart.fill", "Your presence makes this game special!"),
        QuickActionItem("Stay for more surprises!\xF0\x9F\x8D\x80",
                        "com.tessmarovine.encouragement.2", "star.fill",
                        "Your presence makes this game special!"),
        QuickActionItem("Your presence is a gift.\xF0\x9F\x99\x8F",
                        "com.tessmarovine.encouragement.3", "heart.fill",
                        "we've created so many wonderful memories!"),
        QuickActionItem("Boring without you!\xF0\x9F\x98\x98", "com.tessmarovine.encouragement.4",
                        "star.fill", "We truly value the experiences we share with you!"),
    };
}

}  // namespace QuickActionPlugin

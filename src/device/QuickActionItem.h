#pragma once
// One home-screen shortcut entry, and the four items the game publishes when
// it is given none. Plain value; any thread.

#include <optional>
#include <string>
#include <vector>

namespace QuickActionPlugin {

struct QuickActionItem {
    std::string title;     // short label of the shortcut
    std::string type;      // the shortcut's identifier
    std::string iconName;  // passed through to the native side
    std::string message;   // longer message text

    QuickActionItem() = default;
    QuickActionItem(std::string title, std::string type, std::string iconName, std::string message)
        : title(std::move(title)),
          type(std::move(type)),
          iconName(std::move(iconName)),
          message(std::move(message)) {}

    // True when none of the four is empty.
    bool IsValid() const;
    // "title (type)".
    std::string ToString() const;

    bool operator==(const QuickActionItem&) const = default;
};

// An item array as the game logic hands it over: the array itself, and any
// item in it, may be absent.
using QuickActionItems = std::optional<std::vector<std::optional<QuickActionItem>>>;

// The four encouragement items, in order.
std::vector<std::optional<QuickActionItem>> DefaultQuickActionItems();

}  // namespace QuickActionPlugin

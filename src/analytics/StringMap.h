#pragma once
// The string-to-string map that the game logic hands to analytics commits and
// ad requests. It keeps insertion order, which is the order in which its
// entries become members of the event text. A value may be null: committing it
// removes a member that an earlier step set.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace MobileApp::Analytics {

using StringMap = std::vector<std::pair<std::string, std::optional<std::string>>>;

}  // namespace MobileApp::Analytics

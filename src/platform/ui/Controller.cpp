/*
 * Holds which page is selected. Selection by name ends in SetSelectedIndex, which records the
 * previous index and notifies listeners; the constructor sets the start page without notifying.
 */
#include "platform/ui/Controller.h"

#include <algorithm>

#include "platform/core/Errors.h"

namespace manna::ui {

Controller::Controller(std::string name, std::vector<std::string> pageNames, int32_t selectedIndex)
    : name_(std::move(name)), pages_(std::move(pageNames)) {
    // Without pages the index stays -1; with 3 pages, 9 becomes 2 and -1 becomes 0.
    if (!pages_.empty())
        selected_ = std::clamp<int32_t>(selectedIndex, 0, static_cast<int32_t>(pages_.size()) - 1);
}

void Controller::SetSelectedIndex(int32_t index) {
    if (index < -1 || index >= static_cast<int32_t>(pages_.size()))
        throw core::ArgumentOutOfRangeError("index");
    // Selecting the current page again leaves previous_ alone and raises nothing.
    if (index == selected_)
        return;
    // Both indices are stored before the broadcast, so handlers read the new state.
    previous_ = selected_;
    selected_ = index;
    onChanged.Broadcast();
}

std::string Controller::selectedPage() const {
    return selected_ >= 0 ? pages_[static_cast<size_t>(selected_)] : std::string();
}

bool Controller::SetSelectedPage(const std::string& pageName) {
    auto it = std::find(pages_.begin(), pages_.end(), pageName);
    if (it == pages_.end())
        return false;
    SetSelectedIndex(static_cast<int32_t>(it - pages_.begin()));
    return true;
}

}  // namespace manna::ui

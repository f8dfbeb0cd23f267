#pragma once
// A controller of a component: a named set of pages, one selected at a time.
// Children with a page gear of this controller are shown only on their pages.
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Delegate.h"

namespace manna::ui {

class Controller {
public:
    Controller(std::string name, std::vector<std::string> pageNames, int32_t selectedIndex = 0);

    const std::string& name() const { return name_; }
    size_t pageCount() const { return pages_.size(); }
    const std::vector<std::string>& pageNames() const { return pages_; }

    int32_t selectedIndex() const { return selected_; }
    // -1 selects nothing. Throws core::ArgumentOutOfRangeError for an index
    // that is no page.
    void SetSelectedIndex(int32_t index);
    // The selected page's name; empty when nothing is selected.
    std::string selectedPage() const;
    // Selects the page of that name; an unknown name changes nothing and
    // returns false.
    bool SetSelectedPage(const std::string& pageName);
    int32_t previousIndex() const { return previous_; }

    // Raised after the selection changed.
    core::DelegateList<void()> onChanged;

private:
    std::string name_;
    std::vector<std::string> pages_;
    int32_t selected_ = -1;
    int32_t previous_ = -1;
};

}  // namespace manna::ui

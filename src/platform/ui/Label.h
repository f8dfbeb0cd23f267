#pragma once
// A label: a component with a title (shown by its child "title" when it has
// a text field of that name) and an icon name. Main thread only.

#include <string>

#include "platform/ui/UiComponent.h"

namespace manna::ui {

class Label : public UiComponent {
public:
    const char* kind() const override { return "label"; }
    const std::string& title() const { return title_; }
    void SetTitle(std::string title);
    const std::string& icon() const { return icon_; }
    void SetIcon(std::string icon) { icon_ = std::move(icon); }
    // Same as the title.
    const std::string& text() const { return title_; }
    void SetText(std::string text) { SetTitle(std::move(text)); }

private:
    std::string title_;
    std::string icon_;
};

}  // namespace manna::ui

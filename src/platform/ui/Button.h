#pragma once
// A button: a label that can be clicked, with an optional selected state.
// Click handlers run in registration order; a button that is not touchable,
// or not shown in its hierarchy, ignores clicks. Main thread only.

#include "platform/core/Delegate.h"
#include "platform/ui/Label.h"

namespace manna::ui {

class Button : public Label {
public:
    const char* kind() const override { return "button"; }
    bool selected() const { return selected_; }
    void SetSelected(bool value) { selected_ = value; }

    core::DelegateList<void()> onClick;
    // What a tap on the button does; returns whether it was taken.
    bool FireClick();

private:
    bool selected_ = false;
};

}  // namespace manna::ui

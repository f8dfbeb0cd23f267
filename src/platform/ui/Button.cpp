/*
 * Runs the click handlers unless the button is disposed, hidden or untouchable.
 */
#include "platform/ui/Button.h"

namespace manna::ui {

bool Button::FireClick() {
    if (!touchable() || !IsShownInHierarchy() || isDisposed())
        return false;
    onClick.Broadcast();
    return true;
}

}  // namespace manna::ui

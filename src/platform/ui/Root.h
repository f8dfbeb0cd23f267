#pragma once
// The UI root: the top node of everything on screen. Its scale is the content
// scale of the stage (the content scaler beside the stage camera; 1 without
// one), which maps screen pixels to UI units, and its size is the screen size
// in UI units. Both are read again on every Instance() call, so a new screen
// size or scaler setting shows at once, and nodes related to the root follow.
// One root per running engine. Main thread only.

#include <memory>

#include "platform/ui/UiComponent.h"

namespace manna::ui {

class Root : public UiComponent {
public:
    // The root of the running engine, refreshed from the screen and stage.
    static Root& Instance();
    static bool IsRoot(const UiObject* node);
    const char* kind() const override { return "root"; }

    // Reads the screen size and content scale again.
    void Refresh();
    float contentScale() const { return scaleX(); }
};

}  // namespace manna::ui

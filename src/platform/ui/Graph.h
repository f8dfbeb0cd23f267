#pragma once
// A placeholder graph: a plain box in the package that can show a scene
// object through a wrapper (its native object). Main thread only.

#include <memory>
#include <string>

#include "platform/ui/ObjectWrapper.h"
#include "platform/ui/UiObject.h"

namespace manna::ui {

class Graph : public UiObject {
public:
    const char* kind() const override { return "graph"; }

    // Replaces what the graph shows; null shows nothing again.
    void SetNativeObject(std::shared_ptr<ObjectWrapper> wrapper) { native_ = std::move(wrapper); }
    ObjectWrapper* nativeObject() const { return native_.get(); }

    // Fill colour of the empty box, "#rrggbb" (authored; used by pictures).
    const std::string& color() const { return color_; }
    void SetColor(std::string color) { color_ = std::move(color); }

private:
    std::shared_ptr<ObjectWrapper> native_;
    std::string color_;
};

}  // namespace manna::ui

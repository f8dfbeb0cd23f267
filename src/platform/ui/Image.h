#pragma once
// An image: a box that shows a named picture of its package. Main thread only.

#include <string>

#include "platform/ui/UiObject.h"

namespace manna::ui {

class Image : public UiObject {
public:
    const char* kind() const override { return "image"; }
    const std::string& texture() const { return texture_; }
    void SetTexture(std::string texture) { texture_ = std::move(texture); }
    const std::string& color() const { return color_; }
    void SetColor(std::string color) { color_ = std::move(color); }

private:
    std::string texture_;
    std::string color_;
};

}  // namespace manna::ui

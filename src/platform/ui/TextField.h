#pragma once
// A text field: a line of text in a font at a size. Main thread only.

#include <string>

#include "platform/ui/UiObject.h"

namespace manna::ui {

class TextField : public UiObject {
public:
    const char* kind() const override { return "text"; }
    const std::string& text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }
    const std::string& font() const { return font_; }
    void SetFont(std::string font) { font_ = std::move(font); }
    float fontSize() const { return fontSize_; }
    void SetFontSize(float size) { fontSize_ = size; }

private:
    std::string text_;
    std::string font_;
    float fontSize_ = 24;
};

}  // namespace manna::ui

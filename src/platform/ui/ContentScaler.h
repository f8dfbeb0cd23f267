#pragma once
// The stage's content scaler: how the UI's design resolution maps onto the
// screen. The UI root reads ContentScale() for the current screen size.
// Defaults follow the toolkit's: constant pixel size, scale factor 1, design
// resolution 800 x 600, match 0 (width). Main thread only.

#include <cstdint>
#include <string>

#include "platform/engine/Component.h"

namespace manna::ui {

enum class ScaleMode : int32_t {
    ConstantPixelSize = 0,
    ScaleWithScreenSize = 1,
    ConstantPhysicalSize = 2
};
std::string ToString(ScaleMode mode);

enum class ScreenMatchMode : int32_t { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };
std::string ToString(ScreenMatchMode mode);

class ContentScaler : public engine::Component {
public:
    ScaleMode scaleMode() const { return scaleMode_; }
    void SetScaleMode(ScaleMode value) { scaleMode_ = value; }
    ScreenMatchMode screenMatchMode() const { return screenMatchMode_; }
    void SetScreenMatchMode(ScreenMatchMode value) { screenMatchMode_ = value; }
    // 0 matches the width, 1 the height, values between blend the two.
    float matchWidthOrHeight() const { return match_; }
    void SetMatchWidthOrHeight(float value) { match_ = value; }
    int32_t designResolutionX() const { return designWidth_; }
    int32_t designResolutionY() const { return designHeight_; }
    void SetDesignResolution(int32_t width, int32_t height);
    // The fixed factor of the constant modes.
    float scaleFactor() const { return scaleFactor_; }
    void SetScaleFactor(float value) { scaleFactor_ = value; }

    // Content scale for a screen of that size (> 0; a degenerate size or
    // design resolution gives 1 rather than a division by zero).
    float ContentScaleFor(int32_t screenWidth, int32_t screenHeight) const;
    // Content scale for the running engine's screen.
    float ContentScale() const;

private:
    ScaleMode scaleMode_ = ScaleMode::ConstantPixelSize;
    ScreenMatchMode screenMatchMode_ = ScreenMatchMode::MatchWidthOrHeight;
    float match_ = 0;
    float scaleFactor_ = 1;
    int32_t designWidth_ = 800;
    int32_t designHeight_ = 600;
};

}  // namespace manna::ui

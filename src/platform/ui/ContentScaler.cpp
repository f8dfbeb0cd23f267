/*
 * Turns a screen size into one content scale. ContentScale passes the current engine's screen size
 * to ContentScaleFor, which picks by mode between the fixed factor and a ratio to the design
 * resolution. Nothing is cached, so a changed setting counts from the next call.
 */
#include "platform/ui/ContentScaler.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/engine/Engine.h"

namespace manna::ui {

std::string ToString(ScaleMode mode) {
    switch (mode) {
        case ScaleMode::ConstantPixelSize:
            return "ConstantPixelSize";
        case ScaleMode::ScaleWithScreenSize:
            return "ScaleWithScreenSize";
        case ScaleMode::ConstantPhysicalSize:
            return "ConstantPhysicalSize";
    }
    // A value outside the enum, such as 7, comes out as its number, "7".
    return std::to_string(static_cast<int32_t>(mode));
}

std::string ToString(ScreenMatchMode mode) {
    switch (mode) {
        case ScreenMatchMode::MatchWidthOrHeight:
            return "MatchWidthOrHeight";
        case ScreenMatchMode::Expand:
            return "Expand";
        case ScreenMatchMode::Shrink:
            return "Shrink";
    }
    return std::to_string(static_cast<int32_t>(mode));
}

void ContentScaler::SetDesignResolution(int32_t width, int32_t height) {
    designWidth_ = width;
    designHeight_ = height;
}

float ContentScaler::ContentScaleFor(int32_t screenWidth, int32_t screenHeight) const {
    // Both constant modes return here without looking at the screen size; a factor of zero or less
    // gives 1.
    if (scaleMode_ != ScaleMode::ScaleWithScreenSize)
        return scaleFactor_ > 0 ? scaleFactor_ : 1.0f;
    if (screenWidth <= 0 || screenHeight <= 0 || designWidth_ <= 0 || designHeight_ <= 0)
        return 1.0f;
    const float rx = static_cast<float>(screenWidth) / static_cast<float>(designWidth_);
    const float ry = static_cast<float>(screenHeight) / static_cast<float>(designHeight_);
    // A 1600 x 900 screen over an 800 x 600 design gives rx 2 and ry 1.5, so Expand returns 1.5
    // and Shrink 2.
    switch (screenMatchMode_) {
        case ScreenMatchMode::Expand:
            return std::min(rx, ry);
        case ScreenMatchMode::Shrink:
            return std::max(rx, ry);
        case ScreenMatchMode::MatchWidthOrHeight:
        default: {
            // Blend in log space so that doubling one side and halving the
            // other cancel out at match 0.5.
            const float t = std::clamp(match_, 0.0f, 1.0f);
            const float blended = std::log2(rx) * (1.0f - t) + std::log2(ry) * t;
            return std::exp2(blended);
        }
    }
}

float ContentScaler::ContentScale() const {
    const auto* engine = engine::Engine::Current();
    // With no engine, the zero size gives 1 in ScaleWithScreenSize mode but still the fixed factor
    // in the constant modes.
    if (!engine)
        return ContentScaleFor(0, 0);
    return ContentScaleFor(engine->screenWidth(), engine->screenHeight());
}

}  // namespace manna::ui

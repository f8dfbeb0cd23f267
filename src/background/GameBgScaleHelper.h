#pragma once
// The scale that makes the background art (authored at 1080 x 2170 UI units)
// cover the screen, and the screen-shape test of the lower book light. All in
// single precision; every call reads the screen size and the UI root's scale
// again. Main thread only.

namespace Main::GameBg {

class GameBgScaleHelper {
public:
    GameBgScaleHelper() = delete;
    static constexpr float DesignWidth = 1080.0f;
    static constexpr float DesignHeight = 2170.0f;

    // Width fills a screen wider than the art, height a taller one; 1 when
    // the shapes match exactly.
    static float GetBgScale();
    // 10/17: a screen at or below this width/height ratio counts as tall.
    static float GetMinAspectRatio();
    // Screen width / height in pixels.
    static float GetAspectRatio();
    // Screen height / width in pixels.
    static float GetAspectRatio2();
};

}  // namespace Main::GameBg

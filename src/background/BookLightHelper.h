#pragma once
// The three book lights ("booklight_d", "booklight_u", "booklight_u2") of the
// background panel: hooked into the panel's skeleton table while it builds
// itself, then faded as the screen moves between loading, home and game. The
// lower light is used only on tall screens (width/height at or below 10/17),
// tested afresh by every operation. Works through GameBgPanel::Inst; does
// nothing without a panel. Main thread only.

namespace Main {

class BookLightHelper {
public:
    BookLightHelper() = delete;
    static void InitSkel();
    // Upper (and on tall screens lower) light loops "idle" and fades in
    // over 0.5 s after 2.73 s.
    static void PlayLoading2Home();
    // Lights fade out over 0.37 s after 0.5 s.
    static void PlayHome2Game();
    // Lights drop to alpha 0 and fade in over 0.37 s after Home2Game - 0.37 s.
    static void PlayGame2Home();
    // Lights drop to alpha 0 and are back at 1 on the next timer tick.
    static void SetGame2Home();
    static void PlayGame2Complete();
    static void PlayComplete2Game();
    static void PlayComplete2Home();
    static bool IsShowLight_d();
};

}  // namespace Main

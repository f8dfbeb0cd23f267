#pragma once
// What the pieces of the animated book background share: the length of the
// opening phase, the names of its skeletons (each at once a scene-object
// name under "BgScene", a UI placeholder name and a skeleton-table key), and
// the transition timings the game logic reads.

#include <string>

namespace Main::GameBg {

class GameBgConst {
public:
    GameBgConst() = delete;
    // Seconds from the loading screen to the home screen.
    static constexpr float Loading2Home = 3.0f;
};

class BgAnimName {
public:
    BgAnimName() = delete;
    static inline const std::string Ground = "ground";
    static inline const std::string Flower = "flower";
    static inline const std::string Lvzhi = "lvzhi";
    static inline const std::string Book2 = "book2";
    static inline const std::string Turn = "turn";
    static inline const std::string Book1 = "book1";
    static inline const std::string Book1_1 = "book1_1";
    static inline const std::string Leaf = "leaf";
    static inline const std::string Leaf2 = "leaf2";
    static inline const std::string Ye = "ye";
    static inline const std::string Bglight = "bglight";
    static inline const std::string Curtain = "curtain";
    static inline const std::string Booklight_d = "booklight_d";
    static inline const std::string Booklight_u = "booklight_u";
    static inline const std::string Booklight_u2 = "booklight_u2";
    static inline const std::string Luoye = "luoye";
    static inline const std::string Sweeplight = "sweeplight";
    static inline const std::string Sweeplight01 = "sweeplight01";
};

// Transition timings in seconds. Mutable, as the game logic may tune them;
// the shell itself reads only Home2Game.
class BgSkelTime {
public:
    BgSkelTime() = delete;
    static inline float TurnOpen = 1.1f;
    static inline float Open2 = 1.67f;
    static inline float Come = 2.67f;
    static inline float BgRatate = 1.0f;
    static inline float Home2Game = 2.27f;
};

}  // namespace Main::GameBg

#pragma once
// The sweep light over the book cover, in the artwork the logo flag selects
// ("sweeplight" or "sweeplight01" under "BgScene"), always shown in the
// placeholder "sweeplight". Set up by the panel while it builds itself; starts
// hidden. Not in the panel's skeleton table. Main thread only.

#include <string>

namespace Main {

class BookSweeplightHelper {
public:
    BookSweeplightHelper() = delete;
    static void Init();
    static void SetSweeplightVisible(bool value);
    static void PlayShow();
    static void PlayHide();
    // The scene object that shows the light.
    static const std::string& sweeplightName() { return _sweeplightName; }

private:
    static inline std::string _sweeplightName = "sweeplight";
    static inline const std::string _graphNodeName = "sweeplight";
};

}  // namespace Main

#pragma once
// The falling-leaves effect: the component "LuoyeView" of package "GameBg"
// showing the built-in template "luoye" in its placeholder "Effect", which
// plays as authored. Placed by the game logic under a parent it chooses.
// Main thread only.

#include <memory>

#include "platform/ui/Graph.h"
#include "platform/ui/UiComponent.h"

namespace Main {

class LuoyeHelper {
public:
    LuoyeHelper() = delete;
    // Builds a new effect under tParent (throws core::ArgumentNullError for
    // none) and shows it; the newest one is the one the other operations drive.
    static void OnInit(manna::ui::UiComponent* tParent);
    static void PlayShow();
    static void PlayHide();
    static const std::shared_ptr<manna::ui::UiComponent>& selfNode() { return _selfNode; }

private:
    static void SetLuoyeEffect(manna::ui::Graph* graph);
    static inline std::shared_ptr<manna::ui::UiComponent> _selfNode;
};

}  // namespace Main

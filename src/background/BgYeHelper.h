#pragma once
// The single-leaf effect: the component "LuoyeView" of package "GameBg"
// showing the built-in template "ye" in its placeholder "Effect", placed by
// the game logic under a parent it chooses. It starts hidden with every slot
// at alpha 0; PlayYeShow shows it and fades the slots in over 0.5 s,
// PlayYeHide fades them out and then hides it. Operations before OnInit, or
// without a skeleton, do nothing. Main thread only.

#include <memory>
#include <string>

#include "platform/skeleton/SkeletonAnimation.h"
#include "platform/ui/Graph.h"
#include "platform/ui/UiComponent.h"

namespace Main {

class BgYeHelper {
public:
    BgYeHelper() = delete;
    // Builds a new effect under tParent (throws core::ArgumentNullError for
    // none); the newest one is the one the other operations drive.
    static void OnInit(manna::ui::UiComponent* tParent);
    static void PlayYeShow();
    static void PlayYeHide();
    // Sets state on track 0, looping exactly for "idle", with mix time 0.5
    // and the reverse flag; null when given none.
    static manna::skeleton::SkeletonAnimation* SetSkelState(
        manna::skeleton::SkeletonAnimation* skeletonAnimation, const std::string& state,
        bool tIsReverse);
    // The effect's component; null before OnInit.
    static const std::shared_ptr<manna::ui::UiComponent>& selfNode() { return _selfNode; }

private:
    static void SetLuoyeEffect(manna::ui::Graph* graph);
    static void UpdateSkelAlpha(manna::skeleton::SkeletonRenderer* skeletonRenderer, float alpha);

    static inline std::shared_ptr<manna::ui::UiComponent> _selfNode;
};

}  // namespace Main

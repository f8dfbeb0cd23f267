#pragma once
// The animated book background, on the scene object "GameBgPanel" that launch
// creates; one instance, reached through Inst. When created it builds its
// full-screen UI component from the built-in package "GameBg" and shows the
// skeletons of the scene object "BgScene" in the placeholders of the same
// names (instantiating the built-in "BgScene" template when the scene has
// none); when it starts it plays the opening; each frame it waits out the
// opening (3 s of scaled time) and the tracking-consent hooks, then sets
// IsPlayEnd. Afterwards its operations switch animations, fade skeletons and
// show or hide the leaf layers for the game logic. Names that are not in the
// skeleton table, destroyed skeletons and missing UI children are ignored.
// Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/SceneObject.h"
#include "platform/skeleton/SkeletonAnimation.h"
#include "platform/ui/UiComponent.h"

namespace View::UI::Panel::Bg {

class GameBgPanel : public manna::engine::Component {
public:
    using SkeletonAnimation = manna::skeleton::SkeletonAnimation;

    static constexpr const char* PKG_NAME = "GameBg";
    // Built-in resources: the UI folder and the package path of "GameBg".
    static inline const std::string UiFolder = "UI";
    static inline const std::string PackagePath = UiFolder + "/GameBg/GameBg";
    // The built-in template of "BgScene", used when the scene has none.
    static inline const std::string BgSceneTemplate = "GameRes/GameBg/BgScene";

    // The live instance, set when the component is created; null otherwise.
    static GameBgPanel* Inst();

    // True once the opening phase is over.
    bool IsPlayEnd = false;
    // The background component; null when the package could not be added.
    std::shared_ptr<manna::ui::UiComponent> SelfNode;
    // Set by the tracking-consent step; empty until then.
    std::function<bool()> IsAttComplete;
    // Set by the tracking-consent step; run once, then cleared.
    std::function<void()> TryShowAttGuideAction;

    // --- operations for the game logic ---
    // All of them run on the main thread, from the panel's creation on (launch
    // creates it before the boot goes on, so they are safe whenever the game
    // logic runs); until IsPlayEnd turns true the opening is still playing and
    // a switch made then replaces the opening's animation on that element. A
    // name is an animation name of BgAnimName ("book1", "leaf", ...): a
    // placeholder of the background component and its skeleton in the table.
    // Names that are not in the table, destroyed skeletons and missing UI
    // children are ignored (nothing happens, null is returned).

    // Shows or hides the page-turn layer (the child "turn" of SelfNode),
    // hidden after the opening's set-up.
    void SetTurnVisible(bool value);
    // Shows or hides the leaf-effect layer (the child "ye" of SelfNode).
    void SetYeVisible(bool value);

    // The direct child of "BgScene" with that name that is not destroyed: the
    // scene object whose skeleton the placeholder shows.
    manna::engine::SceneObject* GetAnimObject(const std::string& name) const;
    // Destroys that child of "BgScene" at the end of the frame; its skeleton
    // leaves the table's reach (GetSkel gives null afterwards).
    void DestroyAnimObject(const std::string& name);
    // Shows or hides the placeholder of that name (the element disappears
    // from the screen; its skeleton keeps playing).
    void SetSkelVisible(const std::string& name, bool shown);
    // Sets the whole skeleton's alpha at once (0 invisible, 1 opaque).
    void SetSkelAlpha(const std::string& name, float alpha);
    // Fades the skeleton's alpha from startA to endA over duration seconds of
    // scaled time (in-out-sine) after delayTime, then runs callEnd (when
    // given); nothing at all, callEnd included, for a name not in the table.
    void PlaySkelAlpha(const std::string& name, float startA, float endA, float duration,
                       float delayTime, std::function<void()> callEnd);
    // Plays state (an animation of that skeleton: "come", "idle", ...) on
    // track 0 from now, looping exactly for "idle"; the new entry's elapsed
    // mix time is set to 0.5 s (a mix from the previous animation no longer
    // than that is already over) and it plays backwards when tIsReverse.
    // Returns the skeleton, for AddSkelIdle; null for a name not in the table.
    SkeletonAnimation* SetSkelState(const std::string& name, const std::string& state,
                                    bool tIsReverse = false);
    // Plays state on track 0 at once, without a mix, once (even "idle").
    SkeletonAnimation* SetSkelStateNoMix(const std::string& name, const std::string& state);
    // Queues state, looping, to follow the current animation when it ends
    // ("come" then "idle"); time scale 1. Null when skeletonAnimation is.
    SkeletonAnimation* AddSkelIdle(SkeletonAnimation* skeletonAnimation, const std::string& state);
    // The opening: the book, ground, curtain, light, flowers, leaves and
    // plants come in ("come", then "idle" except the ground), the book lights
    // loop and fade in after 2.73 s, the sweep light shows at 2.73 s. Run by
    // the panel when it starts; calling it again replays it.
    void PlayLoading2Home();
    // The front leaf layer "leaf": fade in (0 to 1) or out (1 to 0) over 1 s,
    // or show at once; as do the Leaf2 forms for the back layer "leaf2".
    void PlayLeafShow();
    void PlayLeafHide();
    void SetLeafShow();
    void PlayLeaf2Show();
    void PlayLeaf2Hide();
    void SetLeaf2Show();
    // The live skeleton shown in that placeholder; for "book1" the book the
    // logo flag chose ("book1" or "book1_1"). Null when absent or destroyed.
    SkeletonAnimation* GetSkel(const std::string& name) const;
    // Registers (or replaces) the skeleton shown under name, so the
    // operations above drive it; nothing before the panel has built its table.
    void AddSkel(const std::string& name, SkeletonAnimation* skeletonAnimation);

    // Seconds of scaled time counted by the per-frame step.
    float timeNum() const { return _timeNum; }

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void InitView();
    void InitSkel();
    void SetGroundScale();
    void EnsureBgScene();
    void FadeLeaf(const std::string& name, float from, float to, float duration);
    manna::engine::SceneObject* BgScene() const;

    float _timeNum = 0;
    std::optional<std::map<std::string, manna::skeleton::SkeletonRef>> _skelDic;
};

}  // namespace View::UI::Panel::Bg

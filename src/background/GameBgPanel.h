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

    void SetTurnVisible(bool value);
    void SetYeVisible(bool value);

    // The direct child of "BgScene" with that name that is not destroyed.
    manna::engine::SceneObject* GetAnimObject(const std::string& name) const;
    void DestroyAnimObject(const std::string& name);
    void SetSkelVisible(const std::string& name, bool shown);
    void SetSkelAlpha(const std::string& name, float alpha);
    // Fades the skeleton's alpha after delayTime, then runs callEnd (when
    // given); nothing at all, callEnd included, for a name not in the table.
    void PlaySkelAlpha(const std::string& name, float startA, float endA, float duration,
                       float delayTime, std::function<void()> callEnd);
    // Sets state on track 0 (looping exactly for "idle") with mix time 0.5
    // and the reverse flag; null for a name not in the table.
    SkeletonAnimation* SetSkelState(const std::string& name, const std::string& state,
                                    bool tIsReverse = false);
    // Sets state on track 0, never looping, without touching the entry.
    SkeletonAnimation* SetSkelStateNoMix(const std::string& name, const std::string& state);
    // Queues state (looping) after the current animation; time scale 1.
    SkeletonAnimation* AddSkelIdle(SkeletonAnimation* skeletonAnimation, const std::string& state);
    void PlayLoading2Home();
    void PlayLeafShow();
    void PlayLeafHide();
    void SetLeafShow();
    void PlayLeaf2Show();
    void PlayLeaf2Hide();
    void SetLeaf2Show();
    SkeletonAnimation* GetSkel(const std::string& name) const;
    // Inserts or replaces; nothing before the table exists.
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

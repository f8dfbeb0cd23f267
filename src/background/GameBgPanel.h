#pragma once
// The animated book background's panel component, on the scene object
// "GameBgPanel" that launch creates; one instance, reached through Inst.
// First version: the instance and the two hooks the tracking-consent step
// writes. Main thread only.

#include <functional>

#include "platform/engine/Component.h"

namespace View::UI::Panel::Bg {

class GameBgPanel : public manna::engine::Component {
public:
    // The live instance, set when the component is created; null otherwise.
    static GameBgPanel* Inst();

    // Set by the tracking-consent step; empty until then.
    std::function<bool()> IsAttComplete;
    // Set by the tracking-consent step; run once, then cleared.
    std::function<void()> TryShowAttGuideAction;

protected:
    void Awake() override;
    void OnDestroy() override;
};

}  // namespace View::UI::Panel::Bg

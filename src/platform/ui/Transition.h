#pragma once
// A transition of a component: a named timeline of property changes on the
// component and its children, played in scaled time by the tween layer.
// Properties: "alpha", "x", "y", "scaleX", "scaleY", "scale", "rotation"
// (tweened from "from" to "to" over "duration" with an ease) and "visible"
// (set to "to" at "time"). A target name that no child has is skipped.
// Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/tween/Ease.h"

namespace manna::tween {
class Sequence;
}

namespace manna::ui {

class UiComponent;

struct TransitionItem {
    float time = 0;      // start, seconds from the beginning
    std::string target;  // child name; empty for the component itself
    std::string property;
    float duration = 0;
    float from = 0, to = 0;
    tween::Ease ease = tween::Ease::OutQuad;
};

class Transition {
public:
    Transition(UiComponent* owner, std::string name, std::vector<TransitionItem> items);
    ~Transition();

    const std::string& name() const { return name_; }
    const std::vector<TransitionItem>& items() const { return items_; }
    float totalDuration() const;

    // Plays `times` times (-1: for ever) after `delay`; onComplete runs after
    // the last time. Playing again restarts it.
    void Play(std::function<void()> onComplete = {}, int32_t times = 1, float delay = 0);
    // Stops; with setToComplete, first applies the end state; with
    // processCallback, also runs the completion callback.
    void Stop(bool setToComplete = true, bool processCallback = false);
    bool playing() const { return playing_; }

private:
    void PlayOnce(float delay);
    void Apply(const TransitionItem& item, float value);
    void Finished();

    UiComponent* owner_;
    std::string name_;
    std::vector<TransitionItem> items_;
    std::shared_ptr<tween::Sequence> sequence_;
    std::function<void()> onComplete_;
    int32_t timesLeft_ = 0;
    bool playing_ = false;
};

// True for the property names a transition item may change.
bool IsTransitionProperty(const std::string& property);

}  // namespace manna::ui

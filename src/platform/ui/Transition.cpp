/*
 * Plays a list of timed property changes by building a fresh tween sequence for every run. Each
 * item becomes a tween or a callback in that sequence, and both end in Apply, which sets the value
 * on the target node. A last callback at the total duration decides between another run and
 * completion.
 */
#include "platform/ui/Transition.h"

#include <algorithm>

#include "platform/tween/Tween.h"
#include "platform/ui/UiComponent.h"

namespace manna::ui {

bool IsTransitionProperty(const std::string& p) {
    return p == "alpha" || p == "x" || p == "y" || p == "scaleX" || p == "scaleY" || p == "scale" ||
           p == "rotation" || p == "visible";
}

Transition::Transition(UiComponent* owner, std::string name, std::vector<TransitionItem> items)
    : owner_(owner), name_(std::move(name)), items_(std::move(items)) {}

Transition::~Transition() {
    // The sequence's callbacks hold this object and references into items_, so it must not outlive
    // them.
    if (sequence_)
        sequence_->Kill();
}

float Transition::totalDuration() const {
    float total = 0;
    for (const auto& item : items_)
        total = std::max(total, item.time + item.duration);
    return total;
}

void Transition::Apply(const TransitionItem& item, float value) {
    // Looked up by name on every call, so a child added or removed during play is respected.
    UiObject* target = item.target.empty() ? owner_ : owner_->GetChild(item.target);
    if (!target)
        return;
    const auto& p = item.property;
    if (p == "alpha")
        target->SetAlpha(value);
    else if (p == "x")
        target->SetX(value);
    else if (p == "y")
        target->SetY(value);
    else if (p == "scaleX")
        target->SetScale(value, target->scaleY());
    else if (p == "scaleY")
        target->SetScale(target->scaleX(), value);
    else if (p == "scale")
        target->SetScale(value, value);
    else if (p == "rotation")
        target->SetRotation(value);
    else if (p == "visible")
        target->SetVisible(value != 0);
}

void Transition::Play(std::function<void()> onComplete, int32_t times, float delay) {
    // A restart drops the earlier run's completion callback without calling it.
    Stop(false, false);
    onComplete_ = std::move(onComplete);
    timesLeft_ = times == 0 ? 1 : times;
    playing_ = true;
    PlayOnce(delay);
}

void Transition::PlayOnce(float delay) {
    sequence_ = tween::NewSequence();
    sequence_->SetDelay(delay);
    for (const auto& item : items_) {
        if (item.property == "visible") {
            sequence_->InsertCallback(item.time, [this, &item] { Apply(item, item.to); });
            continue;
        }
        auto change = tween::TweenFloat(item.from, item.to, item.duration,
                                        [this, &item](float v) { Apply(item, v); });
        change->SetEase(item.ease);
        sequence_->Insert(item.time, change);
    }
    // At the end of the longest item: the items were inserted, not appended.
    sequence_->InsertCallback(totalDuration(), [this] { Finished(); });
}

void Transition::Finished() {
    // With 3 the count goes 2, 1, 0 and then completes; -1 is never lowered, so it repeats without
    // end. Repeats skip the initial delay.
    if (timesLeft_ > 0)
        --timesLeft_;
    if (timesLeft_ != 0) {
        PlayOnce(0);
        return;
    }
    playing_ = false;
    sequence_.reset();
    // State is cleared and the callback moved out first, so the callback may call Play again.
    if (auto callback = std::move(onComplete_))
        callback();
}

void Transition::Stop(bool setToComplete, bool processCallback) {
    if (!playing_)
        return;
    playing_ = false;
    auto sequence = std::move(sequence_);
    if (sequence) {
        // Must come before the kill only in effect, not timing: the end values are applied
        // directly, without running the sequence.
        if (setToComplete)
            for (const auto& item : items_)
                Apply(item, item.to);
        sequence->Kill();
    }
    auto callback = std::move(onComplete_);
    if (processCallback && callback)
        callback();
}

}  // namespace manna::ui

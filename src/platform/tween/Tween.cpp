/*
 * Advances float tweens and timelines once a frame and runs their callbacks. TweenManager::Update
 * calls Advance on active top-level tweens; Seek takes off the delay, limits the local time to the
 * duration and passes it to Goto, which sets a value or, in a sequence, seeks the child tweens. A
 * tween given to a sequence is marked nested_, which makes the manager drop it. Callbacks run in
 * the middle of these passes and may start or kill tweens.
 */
#include "platform/tween/Tween.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "platform/engine/Engine.h"

namespace manna::tween {

Tween& Tween::SetDelay(float seconds) {
    delay_ = std::max(0.0f, seconds);
    return *this;
}

Tween& Tween::OnComplete(std::function<void()> callback) {
    onComplete_ = std::move(callback);
    return *this;
}

void Tween::Kill(bool complete) {
    // Seek must come before killed_ is set, since it returns at once on an inactive tween.
    if (complete && IsActive())
        Seek(static_cast<double>(TotalDuration()));
    killed_ = true;
}

bool Tween::Seek(double elapsed) {
    if (!IsActive())
        return true;
    elapsed_ = elapsed;
    if (elapsed_ < delay_)
        return false;
    const float duration = Duration();
    const double local = elapsed_ - delay_;
    // Past the end, local time is cut to the duration: with delay 0.5 and duration 1, elapsed 1.6
    // gives local 1.1 and Goto(1).
    Goto(local >= duration ? duration : static_cast<float>(local));
    // Goto may run callbacks that kill this tween.
    if (killed_)
        return true;
    if (local < duration)
        return false;
    // Set before the callback, so a Kill or Seek from inside it finds the tween inactive and
    // cannot complete it twice.
    complete_ = true;
    if (onComplete_) {
        auto callback = std::move(onComplete_);
        callback();
    }
    return true;
}

FloatTween::FloatTween(float from, float to, float duration, std::function<void(float)> setter)
    : from_(from), to_(to), duration_(std::max(0.0f, duration)), setter_(std::move(setter)) {}

FloatTween& FloatTween::SetEase(Ease ease) {
    ease_ = ease;
    return *this;
}

void FloatTween::Goto(float t) {
    // A zero duration skips the division, and the end uses to_ itself, free of rounding. From 10
    // to 20 over 2 s with OutQuad, t = 1 gives progress 0.75 and value 17.5.
    const float progress = duration_ > 0 ? Evaluate(ease_, t / duration_) : 1.0f;
    const float value = t >= duration_ ? to_ : from_ + (to_ - from_) * progress;
    if (setter_)
        setter_(value);
}

void Sequence::Add(Item item) {
    if (item.tween) {
        item.tween->nested_ = true;
        // The child's length is read now; changing its delay later does not update the sequence's
        // duration_.
        duration_ = std::max(duration_, item.start + item.tween->TotalDuration());
    } else {
        duration_ = std::max(duration_, item.start);
    }
    // Keep time order; equal times keep the order they were added in.
    auto at = std::upper_bound(items_.begin(), items_.end(), item.start,
                               [](float start, const Item& other) { return start < other.start; });
    items_.insert(at, std::move(item));
}

Sequence& Sequence::Append(std::shared_ptr<Tween> tween) {
    if (!tween)
        return *this;
    const float start = end_;
    end_ += tween->TotalDuration();
    Add({start, std::move(tween), nullptr});
    return *this;
}

Sequence& Sequence::AppendInterval(float seconds) {
    end_ += std::max(0.0f, seconds);
    duration_ = std::max(duration_, end_);
    return *this;
}

Sequence& Sequence::AppendCallback(std::function<void()> callback) {
    Add({end_, nullptr, std::move(callback)});
    return *this;
}

// Unlike Append, this leaves end_ alone: after appending a 1 s tween, inserting another at 3 makes
// the duration 4, yet the next Append still starts at 1.
Sequence& Sequence::Insert(float atTime, std::shared_ptr<Tween> tween) {
    if (!tween)
        return *this;
    Add({std::max(0.0f, atTime), std::move(tween), nullptr});
    return *this;
}

Sequence& Sequence::InsertCallback(float atTime, std::function<void()> callback) {
    Add({std::max(0.0f, atTime), nullptr, std::move(callback)});
    return *this;
}

void Sequence::Goto(float t) {
    // Items may be added by callbacks; index, not iterators.
    for (size_t i = 0; i < items_.size() && IsActive(); ++i) {
        // A large step can pass several items, which then run in time order in this one pass. Done
        // items are skipped, so seeking back does not replay them.
        if (items_[i].done || t < items_[i].start)
            continue;
        if (items_[i].tween) {
            auto child = items_[i].tween;
            items_[i].done = child->Seek(static_cast<double>(t - items_[i].start));
        } else {
            items_[i].done = true;
            if (auto callback = items_[i].callback)
                callback();
        }
    }
}

std::shared_ptr<FloatTween> TweenFloat(float from, float to, float duration,
                                       std::function<void(float)> setter) {
    auto tween = std::make_shared<FloatTween>(from, to, duration, std::move(setter));
    TweenManager::Instance().Play(tween);
    return tween;
}

std::shared_ptr<Sequence> NewSequence() {
    auto sequence = std::make_shared<Sequence>();
    TweenManager::Instance().Play(sequence);
    return sequence;
}

namespace {
void LogFailure(const std::string& what) {
    if (auto* engine = engine::Engine::Current())
        engine->log().Write(engine::LogType::Exception, "Tween callback failed: " + what);
}
}  // namespace

TweenManager& TweenManager::Instance() {
    static TweenManager manager;
    auto* engine = engine::Engine::Current();
    // hookedEngine_ starts at 0, which is no engine's id, so the first call with an engine hooks
    // Update into it. When the id changes, the new engine is hooked and tweens left from before
    // are dropped.
    if (engine && manager.hookedEngine_ != engine->id()) {
        manager.hookedEngine_ = engine->id();
        manager.playing_.clear();
        engine->AddFrameHook(engine::FramePhase::Animation, [engine] {
            Instance().Update(engine->time().deltaTime, engine->time().frameCount);
        });
    }
    return manager;
}

void TweenManager::Play(std::shared_ptr<Tween> tween) {
    if (!tween)
        return;
    // Outside a frame bornFrame_ is left at its default of -1, so the first Update moves the tween
    // by the full dt.
    if (auto* engine = engine::Engine::Current(); engine && engine->InFrame())
        tween->bornFrame_ = engine->time().frameCount;
    playing_.push_back(std::move(tween));
}

void TweenManager::Update(float dt, int64_t frame) {
    // Tweens started by callbacks during this pass wait for their own frame.
    const size_t count = playing_.size();
    for (size_t i = 0; i < count; ++i) {
        auto tween = playing_[i];
        if (tween->nested_ || !tween->IsActive())
            continue;
        // A callback that throws is logged; the other tweens still advance.
        try {
            // Seek stores the new elapsed time before applying anything, so a tween whose setter
            // throws goes on from there next frame.
            tween->Advance(tween->bornFrame_ == frame ? 0.0f : dt);
        } catch (const std::exception& e) {
            LogFailure(e.what());
        } catch (...) {
            LogFailure("unknown error");
        }
    }
    playing_.erase(std::remove_if(playing_.begin(), playing_.end(),
                                  [](const auto& t) { return t->nested_ || !t->IsActive(); }),
                   playing_.end());
}

size_t TweenManager::PlayingCount() const {
    return static_cast<size_t>(std::count_if(playing_.begin(), playing_.end(), [](const auto& t) {
        return !t->nested_ && t->IsActive();
    }));
}

// Completion callbacks do not run here, as Kill is called without complete.
void TweenManager::KillAll() {
    for (auto& t : playing_)
        t->Kill();
    playing_.clear();
}

}  // namespace manna::tween

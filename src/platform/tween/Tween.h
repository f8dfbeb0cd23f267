#pragma once
// Float tweens and sequences in scaled time. Tweens made with TweenFloat or
// NewSequence play by themselves: the running engine's tween manager advances
// them in the Animation phase of every frame, by the frame's scaled delta. A
// tween made during a frame starts at that moment: in that frame's Animation
// phase it is applied at elapsed 0 (so an undelayed zero-length tween ends in
// the frame it was made in), and it counts time from the next frame on.
// Handles are shared: the manager keeps a tween alive until it ends or is
// killed. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/tween/Ease.h"

namespace manna::tween {

class Sequence;

class Tween : public std::enable_shared_from_this<Tween> {
public:
    virtual ~Tween() = default;

    // Scaled seconds to wait before the tween begins.
    Tween& SetDelay(float seconds);
    float delay() const { return delay_; }
    // Runs once, when the tween reaches its end (not when it is killed).
    Tween& OnComplete(std::function<void()> callback);
    // Stops the tween where it is; with complete, first jumps to its end and
    // runs the completion callback.
    void Kill(bool complete = false);

    bool IsActive() const { return !killed_ && !complete_; }
    bool IsComplete() const { return complete_; }
    // Seconds since the tween began, its delay included.
    double Elapsed() const { return elapsed_; }
    // Length without the delay.
    virtual float Duration() const = 0;
    float TotalDuration() const { return delay_ + Duration(); }

    // Moves to `elapsed` seconds since the start (delay included) and applies
    // the state there; returns true once the tween has ended.
    bool Seek(double elapsed);
    bool Advance(float dt) { return Seek(elapsed_ + dt); }

protected:
    // Applies the state at local time t, 0 <= t <= Duration().
    virtual void Goto(float t) = 0;

private:
    friend class Sequence;
    friend class TweenManager;
    float delay_ = 0;
    double elapsed_ = 0;
    bool complete_ = false;
    bool killed_ = false;
    bool nested_ = false;
    int64_t bornFrame_ = -1;
    std::function<void()> onComplete_;
};

// A float going from `from` to `to`, handing each value to the setter.
class FloatTween : public Tween {
public:
    FloatTween(float from, float to, float duration, std::function<void(float)> setter);
    FloatTween& SetEase(Ease ease);
    Ease ease() const { return ease_; }
    float from() const { return from_; }
    float to() const { return to_; }
    float Duration() const override { return duration_; }

protected:
    void Goto(float t) override;

private:
    float from_, to_, duration_;
    Ease ease_ = Ease::OutQuad;
    std::function<void(float)> setter_;
};

// A timeline of tweens and callbacks. Append places an item at the current
// end, Insert at a given time; items run in their order of time, and at the
// same time in the order they were added. A tween handed to a sequence is
// played by the sequence only.
class Sequence : public Tween {
public:
    Sequence& Append(std::shared_ptr<Tween> tween);
    Sequence& AppendInterval(float seconds);
    Sequence& AppendCallback(std::function<void()> callback);
    Sequence& Insert(float atTime, std::shared_ptr<Tween> tween);
    Sequence& InsertCallback(float atTime, std::function<void()> callback);
    float Duration() const override { return duration_; }

protected:
    void Goto(float t) override;

private:
    struct Item {
        float start;
        std::shared_ptr<Tween> tween;  // null for a callback
        std::function<void()> callback;
        bool done = false;
    };
    void Add(Item item);
    std::vector<Item> items_;
    float duration_ = 0;
    float end_ = 0;  // where the next Append goes
};

// Makes a playing float tween of the running engine.
std::shared_ptr<FloatTween> TweenFloat(float from, float to, float duration,
                                       std::function<void(float)> setter);
// Makes an empty playing sequence of the running engine.
std::shared_ptr<Sequence> NewSequence();

class TweenManager {
public:
    // The manager of the running engine (hooked into it on first use).
    static TweenManager& Instance();

    void Play(std::shared_ptr<Tween> tween);
    // Advances every playing tween; frame is the engine's frame count.
    void Update(float dt, int64_t frame);
    size_t PlayingCount() const;
    void KillAll();

private:
    std::vector<std::shared_ptr<Tween>> playing_;
    uint64_t hookedEngine_ = 0;  // engines have ids from 1
};

}  // namespace manna::tween

/*
 * Keeps pending callbacks in a vector and runs those that are due from a per-frame engine hook.
 * Instance installs the hook, AddOnce appends, and Fire repeatedly takes the earliest due timer
 * until NextDue finds none. While a callback runs, firingDue_ holds the due time of its timer, and
 * AddOnce measures new delays from that.
 */
#include "platform/framework/Timers.h"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/engine/Engine.h"

namespace manna::framework {

namespace {
constexpr double kDueSlack = 1e-9;       // float frame steps summed in double
constexpr double kShortestChain = 1e-6;  // shorter delays wait for the next frame

void LogFailure(const std::string& what) {
    if (auto* engine = engine::Engine::Current())
        engine->log().Write(engine::LogType::Exception, "Timer callback failed: " + what);
}
}  // namespace

Timers& Timers::Instance() {
    static Timers timers;
    auto* engine = engine::Engine::Current();
    if (engine && timers.hookedEngine_ != engine->id()) {
        timers.hookedEngine_ = engine->id();
        // A new engine id means a new clock: timers whose due times were measured on the previous
        // one are dropped.
        timers.timers_.clear();
        timers.firingDue_.reset();
        engine->AddFrameHook(engine::FramePhase::Timers,
                             [engine] { Instance().Fire(engine->time().time); });
    }
    return timers;
}

int32_t Timers::AddOnce(double delaySeconds, std::function<void()> callback) {
    auto* engine = engine::Engine::Current();
    const double now = engine ? engine->time().time : 0.0;
    const int64_t frame = engine ? engine->time().frameCount : 0;
    // If a timer due at 1.00 fires in a frame at 1.05 and adds a 0.03 delay, the new one is due at
    // 1.03, still within this pass; counted from now it would be 1.08.
    const double base = firingDue_.value_or(now);
    // Added while timers fire: a delay too short to chain must not fire in
    // this same pass.
    const bool tooShort = firingDue_ && delaySeconds < kShortestChain;
    const int32_t key = nextKey_++;
    timers_.push_back(
        {key, base + delaySeconds, tooShort ? frame + 1 : frame, std::move(callback)});
    return key;
}

bool Timers::Cancel(int32_t key) {
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [key](const Timer& t) { return t.key == key; });
    if (it == timers_.end())
        return false;
    timers_.erase(it);
    return true;
}

std::optional<size_t> Timers::NextDue(double scaledTime, int64_t frame) const {
    std::optional<size_t> best;
    for (size_t i = 0; i < timers_.size(); ++i) {
        const Timer& t = timers_[i];
        if (t.due > scaledTime + kDueSlack || t.notBeforeFrame > frame)
            continue;
        // The strict comparison keeps the lower index among equal due times, which is the one
        // added first.
        if (!best || t.due < timers_[*best].due)
            best = i;
    }
    return best;
}

void Timers::Fire(double scaledTime) {
    auto* engine = engine::Engine::Current();
    const int64_t frame = engine ? engine->time().frameCount : 0;
    while (auto index = NextDue(scaledTime, frame)) {
        // Taken out before the call, because the callback may add or cancel timers and so move the
        // entries. The next index is searched afresh for the same reason.
        Timer timer = std::move(timers_[*index]);
        timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(*index));
        firingDue_ = timer.due;
        try {
            timer.callback();
        } catch (const std::exception& e) {
            LogFailure(e.what());
        } catch (...) {
            LogFailure("unknown error");
        }
        firingDue_.reset();
    }
}

}  // namespace manna::framework

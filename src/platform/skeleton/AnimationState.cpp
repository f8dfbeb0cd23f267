/*
 * Keeps the clocks of animations playing on numbered tracks; the poses themselves are not computed
 * here. SetAnimation and AddAnimation both build an entry with NewEntry, then either make it
 * current at once or append it to the track's queue. Update moves the current entry of each track
 * forward, runs its completion callbacks and hands over to queued entries whose delay has been
 * reached. Callbacks run in the middle of that work and may change the same track, so UpdateTrack
 * holds its own reference to the entry and checks that it is still current before each handover.
 */
#include "platform/skeleton/AnimationState.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Engine.h"

namespace manna::skeleton {

// With a duration of 3 and a track time of 7, a looping entry shows 1, or 2 when reversed; a
// non-looping one stays at 3, or 0 when reversed. A zero duration is handled first because fmod by
// zero gives NaN.
float TrackEntry::AnimationTime() const {
    const float duration = animation_->duration;
    float t = trackTime_;
    if (duration <= 0) {
        t = 0;
    } else if (loop_) {
        t = std::fmod(t, duration);
    } else {
        t = std::min(t, duration);
    }
    return reverse_ ? duration - t : t;
}

AnimationState::AnimationState(std::shared_ptr<const SkeletonData> data) : data_(std::move(data)) {}

// Creates the missing tracks up to the index, so asking for track 3 of an empty state also makes
// empty tracks 0 to 2.
AnimationState::Track* AnimationState::TrackAt(int32_t track) {
    if (track < 0)
        return nullptr;
    if (static_cast<size_t>(track) >= tracks_.size())
        tracks_.resize(static_cast<size_t>(track) + 1);
    return &tracks_[static_cast<size_t>(track)];
}

std::shared_ptr<TrackEntry> AnimationState::NewEntry(int32_t track, const std::string& name,
                                                     bool loop) {
    const AnimationData* animation = data_ ? data_->FindAnimation(name) : nullptr;
    if (!animation || track < 0) {
        const std::string skeleton = data_ ? data_->name() : std::string("(no data)");
        const std::string message =
            track < 0 ? "Invalid track index " + std::to_string(track)
                      : "Animation not found: '" + name + "' in skeleton '" + skeleton + "'";
        if (errorSink_) {
            errorSink_(message);
        } else if (auto* engine = engine::Engine::Current()) {
            engine->log().Write(engine::LogType::Error, message);
        }
        return nullptr;
    }
    auto entry = std::make_shared<TrackEntry>();
    entry->animation_ = animation;
    entry->data_ = data_;
    entry->trackIndex_ = track;
    entry->loop_ = loop;
    // The stamp lets UpdateTrack recognise an entry made in the frame being advanced and give it a
    // step of 0.
    if (auto* engine = engine::Engine::Current(); engine && engine->InFrame())
        entry->bornFrame_ = engine->time().frameCount;
    return entry;
}

// Needs an entry from NewEntry, which returns one only when data_ is set, so GetMix can be called
// here. An entry on an empty track has nothing to mix from and keeps a mix duration of 0.
void AnimationState::MakeCurrent(Track& track, std::shared_ptr<TrackEntry> entry) {
    if (track.current) {
        entry->mixingFrom_ = track.current;
        entry->mixDuration_ = data_->GetMix(track.current->animationName(), entry->animationName());
        // Only one level of mixing is kept; older poses are gone.
        track.current->mixingFrom_.reset();
    }
    entry->mixTime_ = 0;
    track.current = std::move(entry);
}

std::shared_ptr<TrackEntry> AnimationState::SetAnimation(int32_t track, const std::string& name,
                                                         bool loop) {
    auto entry = NewEntry(track, name, loop);
    // Checked before the track is touched, so an unknown name leaves the current entry and the
    // queue as they were.
    if (!entry)
        return nullptr;
    Track* t = TrackAt(track);
    t->queue.clear();
    MakeCurrent(*t, entry);
    return entry;
}

std::shared_ptr<TrackEntry> AnimationState::AddAnimation(int32_t track, const std::string& name,
                                                         bool loop, float delay) {
    auto entry = NewEntry(track, name, loop);
    if (!entry)
        return nullptr;
    Track* t = TrackAt(track);
    // The delay is counted on whichever entry will play just before this one: the last one queued,
    // or else the current one.
    const std::shared_ptr<TrackEntry> last = !t->queue.empty() ? t->queue.back() : t->current;
    if (!last) {
        entry->delay_ = std::max(0.0f, delay);
        MakeCurrent(*t, entry);
        return entry;
    }
    // Turns a relative delay into a track time of the entry before. Looping with duration 2 at
    // track time 5, the current loop ends at 2 * (1 + 2) = 6; a given delay of 0 and a mix of 0.2
    // then make it 5.8.
    if (delay <= 0) {
        const float duration = last->animationDuration();
        if (duration > 0) {
            if (last->loop_)
                delay += duration * (1.0f + std::floor(last->trackTime_ / duration));
            else
                delay += std::max(duration, last->trackTime_);
            delay -= data_->GetMix(last->animationName(), name);
        } else {
            // Without a duration there is no end to count to, so the given delay is dropped and
            // the present track time used.
            delay = last->trackTime_;
        }
    }
    // A mix longer than the time left to play can push the result below zero.
    entry->delay_ = std::max(0.0f, delay);
    t->queue.push_back(entry);
    return entry;
}

std::shared_ptr<TrackEntry> AnimationState::GetCurrent(int32_t track) const {
    if (track < 0 || static_cast<size_t>(track) >= tracks_.size())
        return nullptr;
    return tracks_[static_cast<size_t>(track)].current;
}

std::vector<std::shared_ptr<TrackEntry>> AnimationState::Queue(int32_t track) const {
    if (track < 0 || static_cast<size_t>(track) >= tracks_.size())
        return {};
    const auto& q = tracks_[static_cast<size_t>(track)].queue;
    return {q.begin(), q.end()};
}

void AnimationState::ClearTracks() {
    // Tracks are emptied but not removed, so a Track reference held by a running UpdateTrack stays
    // valid when a callback clears the state.
    for (auto& track : tracks_) {
        track.current.reset();
        track.queue.clear();
    }
}

void AnimationState::FireCompletions(TrackEntry& entry) {
    const float duration = entry.animationDuration();
    if (!entry.Complete)
        return;
    // Counts the ends passed so far: duration 2 at track time 5 gives 2. With no duration there is
    // a single end, reached at once, even for a looping entry.
    const int64_t reached = duration > 0
                                ? static_cast<int64_t>(std::floor(entry.trackTime_ / duration))
                                : (entry.trackTime_ >= 0 ? 1 : 0);
    const int64_t target = entry.loop_ ? reached : std::min<int64_t>(reached, 1);
    while (entry.completions_ < target) {
        // Counted before the call, so a nested Update from the callback does not report the same
        // end again.
        ++entry.completions_;
        entry.Complete(entry);
    }
}

void AnimationState::UpdateTrack(Track& track, float dt, int64_t frame) {
    auto current = track.current;
    if (!current)
        return;
    float step = current->bornFrame_ == frame ? 0.0f : dt * current->timeScale_;
    // An entry added to an empty track waits out its own delay.
    if (current->delay_ > 0) {
        // The part of the step left after the wait is played: a delay of 0.3 and a step of 0.5
        // leave 0.2.
        current->delay_ -= step;
        if (current->delay_ > 0)
            return;
        step = -current->delay_;
        current->delay_ = 0;
    }
    current->trackTime_ += step;
    current->mixTime_ += step;
    if (current->mixingFrom_ && current->mixTime_ >= current->mixDuration_)
        current->mixingFrom_.reset();
    FireCompletions(*current);
    // Repeats because one long step can pass several short entries. It stops when a callback has
    // put another entry on the track.
    while (!track.queue.empty() && track.current == current &&
           current->trackTime_ >= track.queue.front()->delay_) {
        auto next = track.queue.front();
        track.queue.pop_front();
        // Time past the handover point goes to the next entry, so no time is lost: track time 2.1
        // against a delay of 1.8 starts it at 0.3.
        const float over = current->trackTime_ - next->delay_;
        // Already waited out on the entry before; left in place, the next update would wait for it
        // a second time.
        next->delay_ = 0;
        MakeCurrent(track, next);
        next->trackTime_ = over;
        next->mixTime_ = over;
        if (next->mixingFrom_ && next->mixTime_ >= next->mixDuration_)
            next->mixingFrom_.reset();
        FireCompletions(*next);
        current = next;
    }
}

void AnimationState::Update(float dt, int64_t frame) {
    const float scaled = dt * timeScale_;
    for (auto& track : tracks_)
        UpdateTrack(track, scaled, frame);
}

}  // namespace manna::skeleton

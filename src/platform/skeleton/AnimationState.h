#pragma once
// The animation state of one skeleton: tracks, each with a current entry and
// a queue. SetAnimation replaces what a track plays (mixing from the old
// entry and dropping its queue); AddAnimation queues an entry that takes over
// once the one before it has played `delay` seconds. A delay of 0 or less
// means: when the entry before it ends, plus the given delay, less the mix
// time between the two. Entries are shared handles that stay readable after
// they leave the state. Main thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/skeleton/SkeletonData.h"

namespace manna::skeleton {

class TrackEntry {
public:
    const std::string& animationName() const { return animation_->name; }
    float animationDuration() const { return animation_->duration; }
    int32_t trackIndex() const { return trackIndex_; }
    bool loop() const { return loop_; }
    void SetLoop(bool value) { loop_ = value; }
    // Seconds the entry waits, counted on the entry before it.
    float delay() const { return delay_; }
    // Seconds played since the entry became current.
    float trackTime() const { return trackTime_; }
    // Elapsed mix time, and the length of the mix from the entry before it.
    float mixTime() const { return mixTime_; }
    void SetMixTime(float value) { mixTime_ = value; }
    float mixDuration() const { return mixDuration_; }
    void SetMixDuration(float value) { mixDuration_ = value; }
    // Plays the animation backwards.
    bool reverse() const { return reverse_; }
    void SetReverse(bool value) { reverse_ = value; }
    float timeScale() const { return timeScale_; }
    void SetTimeScale(float value) { timeScale_ = value; }
    // The entry this one is mixing from while the mix lasts; null otherwise.
    const std::shared_ptr<TrackEntry>& mixingFrom() const { return mixingFrom_; }

    // The time in the animation that the pose shows: wrapped when looping,
    // held at the end otherwise, mirrored when reversed.
    float AnimationTime() const;
    // A non-looping entry that has played to its end.
    bool IsComplete() const { return !loop_ && trackTime_ >= animation_->duration; }

    // Runs each time the animation reaches its end (every loop when looping).
    std::function<void(TrackEntry&)> Complete;

private:
    friend class AnimationState;
    const AnimationData* animation_ = nullptr;
    int32_t trackIndex_ = 0;
    bool loop_ = false;
    bool reverse_ = false;
    float delay_ = 0;
    float trackTime_ = 0;
    float mixTime_ = 0;
    float mixDuration_ = 0;
    float timeScale_ = 1;
    int64_t bornFrame_ = -1;
    int64_t completions_ = 0;
    std::shared_ptr<TrackEntry> mixingFrom_;
    std::shared_ptr<const SkeletonData> data_;  // keeps animation_ valid
};

class AnimationState {
public:
    // Where the state reports an animation name its data does not have.
    using ErrorSink = std::function<void(const std::string& message)>;

    explicit AnimationState(std::shared_ptr<const SkeletonData> data);

    // Null (and an error line) when the data has no animation of that name or
    // the track index is negative.
    std::shared_ptr<TrackEntry> SetAnimation(int32_t track, const std::string& name, bool loop);
    std::shared_ptr<TrackEntry> AddAnimation(int32_t track, const std::string& name, bool loop,
                                             float delay);
    std::shared_ptr<TrackEntry> GetCurrent(int32_t track) const;
    // Entries waiting on a track, in order.
    std::vector<std::shared_ptr<TrackEntry>> Queue(int32_t track) const;
    void ClearTracks();

    float timeScale() const { return timeScale_; }
    void SetTimeScale(float value) { timeScale_ = value; }
    const std::shared_ptr<const SkeletonData>& data() const { return data_; }

    // Advances every track by dt seconds (times the state's time scale).
    // Entries made during `frame` advance by 0 in it: they start now.
    void Update(float dt, int64_t frame = -1);
    void SetErrorSink(ErrorSink sink) { errorSink_ = std::move(sink); }

private:
    struct Track {
        std::shared_ptr<TrackEntry> current;
        std::deque<std::shared_ptr<TrackEntry>> queue;
    };
    std::shared_ptr<TrackEntry> NewEntry(int32_t track, const std::string& name, bool loop);
    Track* TrackAt(int32_t track);
    void UpdateTrack(Track& track, float dt, int64_t frame);
    void MakeCurrent(Track& track, std::shared_ptr<TrackEntry> entry);
    static void FireCompletions(TrackEntry& entry);

    std::shared_ptr<const SkeletonData> data_;
    std::deque<Track> tracks_;  // grows without moving tracks a callback may be inside
    float timeScale_ = 1;
    ErrorSink errorSink_;
};

}  // namespace manna::skeleton

#pragma once
// Skeleton data: the animations (name, duration) and slots (name, set-up
// colour) of one skeleton, read from a content file. Immutable once read;
// shared by every skeleton made from it. Main thread only.
//
// File form (JSON):
//   {"skeleton": "book1", "defaultMix": 0.2,
//    "slots": [{"name": "cover", "color": [1, 1, 1, 1]}],
//    "animations": [{"name": "come", "duration": 2.67}, {"name": "idle", "duration": 3}],
//    "mixes": [{"from": "come", "to": "idle", "duration": 0.1}]}
// Only "animations" is required; colours are RGBA in [0, 1].

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace manna::skeleton {

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};

struct AnimationData {
    std::string name;
    float duration = 0;
};

struct SlotData {
    std::string name;
    Color color;
};

// A malformed skeleton file; the text says which file and what is wrong.
class SkeletonDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SkeletonData {
public:
    // Throws SkeletonDataError naming `source` and the fault.
    static std::shared_ptr<const SkeletonData> Parse(const nlohmann::json& json,
                                                     const std::string& source);
    // Reads a file; the same path gives the same shared data for the rest of
    // the run. Throws SkeletonDataError when it is missing or malformed.
    static std::shared_ptr<const SkeletonData> Load(const std::string& path);

    const std::string& name() const { return name_; }
    const std::vector<AnimationData>& animations() const { return animations_; }
    const std::vector<SlotData>& slots() const { return slots_; }
    const AnimationData* FindAnimation(const std::string& name) const;
    float defaultMix() const { return defaultMix_; }
    // The mix time from one animation to another: a listed mix, else the default.
    float GetMix(const std::string& from, const std::string& to) const;

private:
    struct Mix {
        std::string from, to;
        float duration;
    };
    std::string name_;
    float defaultMix_ = 0;
    std::vector<AnimationData> animations_;
    std::vector<SlotData> slots_;
    std::vector<Mix> mixes_;
};

}  // namespace manna::skeleton

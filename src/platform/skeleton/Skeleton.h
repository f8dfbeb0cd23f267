#pragma once
// A skeleton instance: its colour and the colour of each slot, starting from
// the set-up colours of its data. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/skeleton/SkeletonData.h"

namespace manna::skeleton {

struct Slot {
    std::string name;
    Color color;
};

class Skeleton {
public:
    explicit Skeleton(std::shared_ptr<const SkeletonData> data);

    const std::shared_ptr<const SkeletonData>& data() const { return data_; }
    Color& color() { return color_; }
    const Color& color() const { return color_; }
    float a() const { return color_.a; }
    void SetA(float alpha) { color_.a = alpha; }
    std::vector<Slot>& slots() { return slots_; }
    const std::vector<Slot>& slots() const { return slots_; }
    Slot* FindSlot(const std::string& name);
    // Back to the set-up colours.
    void SetColorsToSetupPose();

private:
    std::shared_ptr<const SkeletonData> data_;
    Color color_;
    std::vector<Slot> slots_;
};

}  // namespace manna::skeleton

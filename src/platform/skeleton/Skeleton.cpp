/*
 * Keeps an editable copy of the set-up colours; each reset rebuilds the slot list, so pointers
 * from FindSlot end there, and null data gives no slots.
 */
#include "platform/skeleton/Skeleton.h"

namespace manna::skeleton {

Skeleton::Skeleton(std::shared_ptr<const SkeletonData> data) : data_(std::move(data)) {
    SetColorsToSetupPose();
}

Slot* Skeleton::FindSlot(const std::string& name) {
    for (auto& slot : slots_)
        if (slot.name == name)
            return &slot;
    return nullptr;
}

void Skeleton::SetColorsToSetupPose() {
    color_ = {};
    slots_.clear();
    if (!data_)
        return;
    for (const auto& s : data_->slots())
        slots_.push_back({s.name, s.color});
}

}  // namespace manna::skeleton

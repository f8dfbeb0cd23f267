// Skeleton data on arbitrary bytes: parsing yields data or throws
// SkeletonDataError; any data read can be set, queued and advanced without
// fault.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/skeleton/AnimationState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto json =
        nlohmann::json::parse(reinterpret_cast<const char*>(data),
                              reinterpret_cast<const char*>(data) + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    try {
        auto skeleton = manna::skeleton::SkeletonData::Parse(json, "fuzz");
        manna::skeleton::AnimationState state(skeleton);
        state.SetErrorSink([](const std::string&) {});
        for (const auto& animation : skeleton->animations()) {
            state.SetAnimation(0, animation.name, false);
            state.AddAnimation(0, animation.name, true, 0);
            state.Update(0.5f);
        }
        state.Update(100.0f);
    } catch (const manna::skeleton::SkeletonDataError&) {
    }
    return 0;
}

#pragma once
// The skeleton components of a scene object. SkeletonRenderer carries the
// skeleton (its colours); SkeletonAnimation adds the animation state, which
// the running engine advances in the Animation phase of every frame, by the
// frame's scaled delta, while the component is enabled and its object active.
// Both are registered component types ("SkeletonRenderer",
// "SkeletonAnimation"), so scene templates can carry them:
//   {"type": "SkeletonAnimation", "skeletonData": "GameRes/GameBg/Skeleton/book1",
//    "animation": "idle", "loop": true, "timeScale": 1}
// "skeletonData" is a path under the built-in resources without its ".json"
// (refused when the engine has no built-in resources folder),
// or the data itself as an object. A file that cannot be read leaves the
// component without animations and writes one error line; it never throws.
// Main thread only.

#include <memory>
#include <string>

#include "platform/engine/Component.h"
#include "platform/skeleton/AnimationState.h"
#include "platform/skeleton/Skeleton.h"

namespace manna::skeleton {

class SkeletonRenderer : public engine::Component {
public:
    SkeletonRenderer();
    ~SkeletonRenderer() override;

    // Replaces the skeleton (and, for an animation, its state) with new data.
    virtual void Initialize(std::shared_ptr<const SkeletonData> data);
    void Configure(const nlohmann::json& properties) override;

    Skeleton& skeleton() { return *skeleton_; }
    const Skeleton& skeleton() const { return *skeleton_; }
    bool valid() const { return static_cast<bool>(skeleton_->data()); }
    const std::string& dataSource() const { return dataSource_; }

    // Expires when the component is freed, so holders can tell a live skeleton.
    std::weak_ptr<void> lifetime() const { return lifetime_; }

protected:
    std::unique_ptr<Skeleton> skeleton_;
    std::string dataSource_;

private:
    std::shared_ptr<int> lifetime_;
};

class SkeletonAnimation : public SkeletonRenderer {
public:
    SkeletonAnimation();
    ~SkeletonAnimation() override;

    void Initialize(std::shared_ptr<const SkeletonData> data) override;
    void Configure(const nlohmann::json& properties) override;

    AnimationState& state() { return *state_; }
    const AnimationState& state() const { return *state_; }
    // The animation set on track 0 when the component starts, if any.
    const std::string& startingAnimation() const { return startingAnimation_; }

    // Advances the state; called by the engine's Animation phase.
    void Advance(float dt, int64_t frame);

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    std::unique_ptr<AnimationState> state_;
    std::string startingAnimation_;
    bool startingLoop_ = true;
};

// Registers the skeleton component types with the engine's component
// registry. Safe to call more than once.
void RegisterSkeletonComponents();

// A handle on a skeleton animation that knows when its component is gone.
class SkeletonRef {
public:
    SkeletonRef() = default;
    SkeletonRef(SkeletonAnimation* skeleton);  // NOLINT(google-explicit-constructor)
    // The component while it lives and its object is not destroyed; else null.
    SkeletonAnimation* get() const;
    explicit operator bool() const { return get() != nullptr; }
    SkeletonAnimation* operator->() const { return get(); }
    bool operator==(const SkeletonRef& other) const { return get() == other.get(); }

private:
    SkeletonAnimation* skeleton_ = nullptr;
    std::weak_ptr<void> lifetime_;
};

}  // namespace manna::skeleton

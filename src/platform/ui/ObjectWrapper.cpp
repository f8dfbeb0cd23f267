/*
 * Tracks a scene object through a weak token held by a component on it, so the wrapper can tell
 * that the object is gone without touching its memory.
 */
#include "platform/ui/ObjectWrapper.h"

namespace manna::ui {

namespace {
// Rides on a wrapped object; its token expires when the object is freed.
class WrapLifetime : public engine::Component {
public:
    std::shared_ptr<int> token = std::make_shared<int>(0);
};
}  // namespace

ObjectWrapper::ObjectWrapper(engine::SceneObject* target) {
    SetWrapTarget(target);
}

void ObjectWrapper::SetWrapTarget(engine::SceneObject* target) {
    target_ = target;
    lifetime_.reset();
    if (!target_ || target_->IsDestroyed()) {
        target_ = nullptr;
        return;
    }
    // Wrappers of the same object share one component and its token.
    auto* life = target_->GetComponent<WrapLifetime>();
    if (!life)
        life = target_->AddComponent<WrapLifetime>();
    lifetime_ = life->token;
}

engine::SceneObject* ObjectWrapper::wrapTarget() const {
    // The token is tested before IsDestroyed, since that call would read freed memory once the
    // token has expired.
    if (!target_ || lifetime_.expired() || target_->IsDestroyed())
        return nullptr;
    return target_;
}

}  // namespace manna::ui

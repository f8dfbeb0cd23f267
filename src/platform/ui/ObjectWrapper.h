#pragma once
// Shows a scene object inside the UI: the native object of a placeholder
// graph. The wrapper does not own or move the object; it notices when the
// object is destroyed and then wraps nothing. Main thread only.

#include <memory>

#include "platform/engine/SceneObject.h"

namespace manna::ui {

class ObjectWrapper {
public:
    explicit ObjectWrapper(engine::SceneObject* target = nullptr);
    // The wrapped object while it lives; null after it is destroyed.
    engine::SceneObject* wrapTarget() const;
    void SetWrapTarget(engine::SceneObject* target);

private:
    engine::SceneObject* target_ = nullptr;
    std::weak_ptr<void> lifetime_;
};

}  // namespace manna::ui

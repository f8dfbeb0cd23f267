/*
 * Tracks the camera that awoke last through a non-owning pointer, and looks its scaler up on
 * demand.
 */
#include "platform/ui/StageCamera.h"

#include "platform/engine/SceneObject.h"
#include "platform/ui/ContentScaler.h"

namespace manna::ui {

namespace {
StageCamera* g_main = nullptr;
}

StageCamera* StageCamera::Main() {
    return g_main;
}

ContentScaler* StageCamera::scaler() const {
    return gameObject() ? gameObject()->GetComponent<ContentScaler>() : nullptr;
}

void StageCamera::Awake() {
    g_main = this;
}

void StageCamera::OnDestroy() {
    // An older camera's end must not unregister a newer one.
    if (g_main == this)
        g_main = nullptr;
}

}  // namespace manna::ui

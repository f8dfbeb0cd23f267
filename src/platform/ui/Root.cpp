/*
 * Keeps a single root node in a function-local slot tagged with the id of the engine it was made
 * for. Asking for the root compares that id with the current engine's, disposes and replaces the
 * root on a mismatch, then refreshes its scale and size.
 */
#include "platform/ui/Root.h"

#include "platform/engine/Engine.h"
#include "platform/ui/ContentScaler.h"
#include "platform/ui/StageCamera.h"

namespace manna::ui {

namespace {
struct RootSlot {
    std::shared_ptr<Root> root;
    uint64_t engine = 0;
};
RootSlot& Slot() {
    static RootSlot slot;
    return slot;
}
}  // namespace

Root& Root::Instance() {
    auto& slot = Slot();
    const auto* engine = engine::Engine::Current();
    const uint64_t id = engine ? engine->id() : 0;
    if (!slot.root || slot.engine != id) {
        if (slot.root)
            slot.root->Dispose();
        slot.root = std::make_shared<Root>();
        slot.root->SetName("Root");
        slot.engine = id;
    }
    slot.root->Refresh();
    return *slot.root;
}

// Only compares pointers, so asking neither creates nor refreshes a root.
bool Root::IsRoot(const UiObject* node) {
    return node && Slot().root.get() == node;
}

void Root::Refresh() {
    const auto* engine = engine::Engine::Current();
    float scale = 1.0f;
    if (auto* camera = StageCamera::Main())
        if (auto* scaler = camera->scaler())
            scale = scaler->ContentScale();
    // Also catches NaN, and keeps the divisions below valid: 1920 pixels at scale 1.5 give 1280
    // units.
    if (!(scale > 0))
        scale = 1.0f;
    SetScale(scale, scale);
    const float w = engine ? static_cast<float>(engine->screenWidth()) : 0.0f;
    const float h = engine ? static_cast<float>(engine->screenHeight()) : 0.0f;
    SetSize(w / scale, h / scale);
}

}  // namespace manna::ui

/*
 * Maintains the object tree and tells components when they become active or inactive. A component
 * counts as active when it is enabled and its object and every ancestor are active; SetEnabled,
 * SetActive and Attach send the callbacks as that changes.
 */
#include "platform/engine/SceneObject.h"

#include <algorithm>

#include "platform/engine/Engine.h"

namespace manna::engine {

void Component::SetEnabled(bool value) {
    if (enabled_ == value)
        return;
    enabled_ = value;
    // The flag is already stored, so a component enabled under an inactive object gets its
    // OnEnable later, from PropagateActive.
    if (!gameObject_ || !gameObject_->activeInHierarchy() || destroyed_)
        return;
    if (value)
        OnEnable();
    else
        OnDisable();
}

bool SceneObject::activeInHierarchy() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (!o->active_)
            return false;
    return true;
}

void SceneObject::SetActive(bool value) {
    if (active_ == value)
        return;
    // Must be read before the flag changes, since PropagateActive compares the old state with the
    // new one.
    const bool wasActive = activeInHierarchy();
    active_ = value;
    PropagateActive(wasActive);
}

void SceneObject::PropagateActive(bool wasActive) {
    const bool isActive = activeInHierarchy();
    // Under an inactive parent both states are false, so switching a child on or off sends
    // nothing.
    if (wasActive == isActive)
        return;
    for (auto& c : components_) {
        if (!c->enabled_ || c->destroyed_)
            continue;
        if (isActive)
            c->OnEnable();
        else
            c->OnDisable();
    }
    // A child that is itself switched off was inactive before and stays so; its whole subtree is
    // skipped.
    for (auto* child : children_)
        if (child->active_)
            child->PropagateActive(wasActive);
}

// A null parent makes the object a root. The new parent must not be a descendant, because the
// walks up the tree end only at a null parent.
void SceneObject::SetParent(SceneObject* parent) {
    if (parent_ == parent)
        return;
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parent_ = parent;
    if (parent_)
        parent_->children_.push_back(this);
}

SceneObject* SceneObject::FindChild(const std::string& name) const {
    for (auto* child : children_)
        if (child->name_ == name)
            return child;
    return nullptr;
}

bool SceneObject::SurvivesSceneChange() const {
    const SceneObject* root = this;
    while (root->parent_)
        root = root->parent_;
    // Only the flag of the topmost object counts.
    return root->dontDestroyOnLoad_;
}

Component* SceneObject::AddComponent(const std::string& typeName) {
    return AddComponent(ComponentTypes::Instance().Create(typeName));
}

Component* SceneObject::AddComponent(std::unique_ptr<Component> component) {
    if (!component)
        return nullptr;
    Component* raw = component.get();
    Attach(std::move(component));
    return raw;
}

void SceneObject::Attach(std::unique_ptr<Component> component) {
    Component* raw = component.get();
    raw->gameObject_ = this;
    components_.push_back(std::move(component));
    engine_->Register(raw);
    raw->Awake();
    // Checked after Awake, which may have disabled or destroyed the component or deactivated its
    // object.
    if (raw->enabled_ && activeInHierarchy() && !raw->destroyed_)
        raw->OnEnable();
}

}  // namespace manna::engine

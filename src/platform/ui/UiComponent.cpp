/*
 * Keeps a component's children, controllers and transitions and tears them down together. Adding
 * and removing keep two things in step: the shared pointer in children_ and the child's parent_
 * back link. An added child is sorted into place by its sorting order, and UiObject calls the same
 * SortChildren when that order changes later. Disposal stops the transitions, disposes the
 * children and then runs the base step that detaches this node.
 */
#include "platform/ui/UiComponent.h"

#include <algorithm>

#include "platform/ui/Controller.h"
#include "platform/ui/Graph.h"
#include "platform/ui/ObjectWrapper.h"
#include "platform/ui/Transition.h"

namespace manna::ui {

UiComponent::UiComponent() = default;
UiComponent::~UiComponent() {
    // A child may outlive this component through another shared pointer, so its back link is
    // cleared here.
    for (auto& child : children_)
        child->parent_ = nullptr;
}

UiObject* UiComponent::AddChild(UiObjectPtr child) {
    return AddChildAt(std::move(child), children_.size());
}

UiObject* UiComponent::AddChildAt(UiObjectPtr child, size_t index) {
    if (!child || child.get() == this)
        return nullptr;
    // A node cannot hold one of its ancestors.
    for (const UiObject* a = this; a; a = a->parent_)
        if (a == child.get())
            return nullptr;
    // The index counts after this removal: moving one of three children with AddChild passes 3,
    // which is clamped to 2 below.
    if (child->parent_ == this)
        RemoveChild(child.get());
    child->RemoveFromParent();
    child->parent_ = this;
    UiObject* raw = child.get();
    children_.insert(
        children_.begin() + static_cast<std::ptrdiff_t>(std::min(index, children_.size())),
        std::move(child));
    // The index only decides the place among equal sorting orders: with orders 0, 0, 5, a child of
    // order 0 inserted at 3 ends at 2.
    SortChildren();
    return raw;
}

bool UiComponent::RemoveChild(UiObject* child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [child](const auto& c) { return c.get() == child; });
    if (it == children_.end())
        return false;
    // The list may hold the last reference; without this copy the child could be gone before its
    // parent_ is cleared.
    auto keepAlive = *it;
    children_.erase(it);
    keepAlive->parent_ = nullptr;
    return true;
}

UiObject* UiComponent::GetChild(const std::string& name) const {
    for (const auto& child : children_)
        if (child->name() == name)
            return child.get();
    return nullptr;
}

UiObject* UiComponent::GetChildAt(size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}

Controller* UiComponent::AddController(std::unique_ptr<Controller> controller) {
    if (!controller)
        return nullptr;
    controllers_.push_back(std::move(controller));
    return controllers_.back().get();
}

Controller* UiComponent::GetController(const std::string& name) const {
    for (const auto& c : controllers_)
        if (c->name() == name)
            return c.get();
    return nullptr;
}

Transition* UiComponent::AddTransition(std::unique_ptr<Transition> transition) {
    if (!transition)
        return nullptr;
    transitions_.push_back(std::move(transition));
    return transitions_.back().get();
}

Transition* UiComponent::GetTransition(const std::string& name) const {
    for (const auto& t : transitions_)
        if (t->name() == name)
            return t.get();
    return nullptr;
}

void UiComponent::SortChildren() {
    std::stable_sort(children_.begin(), children_.end(), [](const auto& a, const auto& b) {
        return a->sortingOrder() < b->sortingOrder();
    });
}

void UiComponent::VisitWrapped(const std::function<bool(engine::SceneObject*)>& visit) const {
    for (const auto& child : children_) {
        if (auto* graph = child->AsGraph()) {
            if (auto* wrapper = graph->nativeObject())
                if (auto* object = wrapper->wrapTarget(); object && visit(object))
                    return;
        } else if (auto* com = child->AsCom()) {
            // A return from the nested walk ends only that walk, so stop carries its result out to
            // this loop.
            bool stop = false;
            com->VisitWrapped([&](engine::SceneObject* object) { return stop = visit(object); });
            if (stop)
                return;
        }
    }
}

void UiComponent::Dispose() {
    if (isDisposed())
        return;
    for (auto& t : transitions_)
        t->Stop(false);
    // Each child's Dispose erases it from children_, so the loop runs over a copy.
    const auto children = children_;
    for (const auto& child : children)
        child->Dispose();
    children_.clear();
    UiObject::Dispose();
}

}  // namespace manna::ui

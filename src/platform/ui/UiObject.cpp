/*
 * Implements the state shared by UI nodes: geometry, visibility, relations and disposal. A size
 * change travels from SetSize to TargetResized on each live follower, which may call SetSize again
 * and so pass the change further along. Relations are recorded on both sides with weak pointers,
 * so neither node keeps the other alive, and Dispose clears both sides through Forget. Visibility
 * and coordinate conversion instead walk the parent_ links at the moment of the call, with nothing
 * cached.
 */
#include "platform/ui/UiObject.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/ui/Button.h"
#include "platform/ui/Controller.h"
#include "platform/ui/Graph.h"
#include "platform/ui/Label.h"
#include "platform/ui/Root.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UiComponent.h"

namespace manna::ui {

std::string ToString(RelationType type) {
    switch (type) {
        case RelationType::Width:
            return "Width";
        case RelationType::Height:
            return "Height";
        case RelationType::Size:
            return "Size";
        case RelationType::Center:
            return "Center";
        case RelationType::Middle:
            return "Middle";
    }
    // A value outside the enum, such as 7, prints as its number.
    return std::to_string(static_cast<int32_t>(type));
}

UiObject::UiObject() = default;
UiObject::~UiObject() = default;

void UiObject::SetXY(float x, float y) {
    x_ = x;
    y_ = y;
}

void UiObject::SetSize(float width, float height) {
    // Followers receive the change, not the new size: going from 100 to 140 wide sends dw = 40.
    // The new size is stored before they are told, and an unchanged size tells nobody.
    const float dw = width - width_;
    const float dh = height - height_;
    width_ = width;
    height_ = height;
    if (dw == 0 && dh == 0)
        return;
    // Followers may be disposed meanwhile; iterate a copy.
    const auto followers = followers_;
    for (const auto& weak : followers)
        if (auto follower = weak.lock())
            follower->TargetResized(this, dw, dh);
}

void UiObject::SetPivot(float x, float y) {
    pivotX_ = x;
    pivotY_ = y;
}

void UiObject::SetScale(float x, float y) {
    scaleX_ = x;
    scaleY_ = y;
}

void UiObject::SetSortingOrder(int32_t value) {
    sortingOrder_ = value;
    // Without a parent there is nothing to sort yet; AddChildAt sorts when the node is added.
    if (parent_)
        parent_->SortChildren();
}

bool UiObject::IsShown() const {
    if (!visible_)
        return false;
    if (gearController_.empty() || !parent_)
        return true;
    // The controller is looked up by name on each call, so it may be added after the gear is set;
    // until it exists the node counts as shown. Once it exists, an empty page list hides the node
    // on every page.
    const Controller* controller = parent_->GetController(gearController_);
    if (!controller)
        return true;
    const std::string page = controller->selectedPage();
    return std::find(gearPages_.begin(), gearPages_.end(), page) != gearPages_.end();
}

bool UiObject::IsShownInHierarchy() const {
    for (const UiObject* o = this; o; o = o->parent_)
        if (!o->IsShown())
            return false;
    return true;
}

bool UiObject::onStage() const {
    const UiObject* top = this;
    while (top->parent_)
        top = top->parent_;
    return Root::IsRoot(top);
}

void UiObject::RemoveFromParent() {
    // The parent may hold the last reference, in which case the node is destroyed before this
    // returns; a caller that goes on using it must hold its own.
    if (parent_)
        parent_->RemoveChild(this);
}

void UiObject::Center() {
    const UiObject* frame = parent_;
    if (!frame)
        frame = &Root::Instance();
    // A node 200 wide in a frame 800 wide gets x = 300. Scale is not considered, and the node does
    // not follow a later resize of the frame.
    SetXY((frame->width() - width_) / 2.0f, (frame->height() - height_) / 2.0f);
}

namespace {
// The node's own transform, as drawn: translate to its position, turn and
// scale about its pivot.
Vector2 ToParent(const UiObject& node, Vector2 p) {
    // The pivot is a fraction of the size and is the point that scale and rotation leave in place.
    // Example: a node at (10, 20), size 100 x 50, pivot (0.5, 0.5), scale 1, turned 90 degrees
    // maps (100, 25) to (60, 95): the offset (50, 0) from the pivot becomes (0, 50).
    const float px = node.pivotX() * node.width(), py = node.pivotY() * node.height();
    const float rad = node.rotation() * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(rad), s = std::sin(rad);
    const float sx = (p.x - px) * node.scaleX(), sy = (p.y - py) * node.scaleY();
    return {node.x() + px + sx * c - sy * s, node.y() + py + sx * s + sy * c};
}

// Undoes ToParent in reverse order: take off position and pivot, turn back, divide by scale, add
// the pivot. For the node in the example above, (60, 95) gives (100, 25) again. On an axis with
// scale 0 the result is the pivot's coordinate, which avoids a division by zero.
Vector2 FromParent(const UiObject& node, Vector2 p) {
    const float px = node.pivotX() * node.width(), py = node.pivotY() * node.height();
    const float rad = node.rotation() * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(rad), s = std::sin(rad);
    const float dx = p.x - node.x() - px, dy = p.y - node.y() - py;
    const float rx = dx * c + dy * s, ry = -dx * s + dy * c;
    // A node scaled to nothing has no inside; keep the point where it is.
    const float ux = node.scaleX() != 0 ? rx / node.scaleX() : 0.0f;
    const float uy = node.scaleY() != 0 ? ry / node.scaleY() : 0.0f;
    return {ux + px, uy + py};
}
}  // namespace

Vector2 UiObject::LocalToGlobal(Vector2 point) const {
    for (const UiObject* o = this; o; o = o->parent_)
        point = ToParent(*o, point);
    return point;
}

Vector2 UiObject::GlobalToLocal(Vector2 point) const {
    std::vector<const UiObject*> chain;
    for (const UiObject* o = this; o; o = o->parent_)
        chain.push_back(o);
    // The chain was collected from this node upwards, so it is read backwards: the outermost
    // transform has to be undone first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        point = FromParent(**it, point);
    return point;
}

void UiObject::AddRelation(UiObject* target, RelationType type) {
    if (!target || target == this)
        return;
    for (const auto& r : relations_)
        if (r.type == type && r.target.lock().get() == target)
            return;
    relations_.push_back({target->weak_from_this(), type});
    // One follower entry serves all relation types, because TargetResized goes through every
    // relation to that target; a second entry would apply each change twice. Both nodes must
    // already be owned by a shared_ptr, or weak_from_this gives an empty pointer and the relation
    // never acts.
    const bool known = std::any_of(target->followers_.begin(), target->followers_.end(),
                                   [this](const auto& w) { return w.lock().get() == this; });
    if (!known)
        target->followers_.push_back(weak_from_this());
}

// The follower entry on the target stays; if no other relation to it is left, TargetResized finds
// no match and changes nothing.
void UiObject::RemoveRelation(UiObject* target, RelationType type) {
    relations_.erase(std::remove_if(relations_.begin(), relations_.end(),
                                    [&](const Relation& r) {
                                        return r.type == type && r.target.lock().get() == target;
                                    }),
                     relations_.end());
}

void UiObject::TargetResized(UiObject* target, float dw, float dh) {
    for (const auto& r : relations_) {
        if (r.target.lock().get() != target)
            continue;
        // Changes are added, so the node keeps its own difference from the target. When the target
        // grows from 100 to 140 wide, a Width follower goes from 80 to 120 and a Center follower
        // moves from x = 10 to 30. Size changes go through SetSize to reach this node's own
        // followers; moves do not.
        switch (r.type) {
            case RelationType::Width:
                SetSize(width_ + dw, height_);
                break;
            case RelationType::Height:
                SetSize(width_, height_ + dh);
                break;
            case RelationType::Size:
                SetSize(width_ + dw, height_ + dh);
                break;
            case RelationType::Center:
                x_ += dw / 2.0f;
                break;
            case RelationType::Middle:
                y_ += dh / 2.0f;
                break;
        }
    }
}

// Cuts the link in both directions and also drops entries whose node no longer exists.
void UiObject::Forget(UiObject* other) {
    relations_.erase(std::remove_if(relations_.begin(), relations_.end(),
                                    [other](const Relation& r) {
                                        auto t = r.target.lock();
                                        return !t || t.get() == other;
                                    }),
                     relations_.end());
    followers_.erase(std::remove_if(followers_.begin(), followers_.end(),
                                    [other](const auto& w) {
                                        auto f = w.lock();
                                        return !f || f.get() == other;
                                    }),
                     followers_.end());
}

void UiObject::SetPageGear(std::string controller, std::vector<std::string> pageNames) {
    gearController_ = std::move(controller);
    gearPages_ = std::move(pageNames);
}

void UiObject::Dispose() {
    if (disposed_)
        return;
    // Set first, so that a Dispose call made again from the steps below returns at once.
    disposed_ = true;
    // Leaving the parent may drop the last other reference; this one keeps the node alive until
    // the broadcast is over.
    auto keepAlive = weak_from_this().lock();
    RemoveFromParent();
    for (const auto& r : relations_)
        if (auto t = r.target.lock())
            t->Forget(this);
    for (const auto& w : followers_)
        if (auto f = w.lock())
            f->Forget(this);
    relations_.clear();
    followers_.clear();
    onDisposed.Broadcast();
}

UiComponent* UiObject::AsCom() {
    return dynamic_cast<UiComponent*>(this);
}
Graph* UiObject::AsGraph() {
    return dynamic_cast<Graph*>(this);
}
Button* UiObject::AsButton() {
    return dynamic_cast<Button*>(this);
}
Label* UiObject::AsLabel() {
    return dynamic_cast<Label*>(this);
}
TextField* UiObject::AsTextField() {
    return dynamic_cast<TextField*>(this);
}

}  // namespace manna::ui

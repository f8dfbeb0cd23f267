#pragma once
// The base of every node of the headless UI: name, position, size, pivot,
// scale, rotation, alpha, visibility, touchability, sorting order, relations
// to another node's size, and an optional page gear of the parent's
// controller. Nodes are shared objects; a component owns its children, and a
// parent pointer is only a back link. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Delegate.h"
#include "platform/ui/Vector2.h"

namespace manna::ui {

class UiComponent;
class Graph;
class Button;
class Label;
class TextField;
class Root;

// How a node follows the size of a relation's target.
enum class RelationType : int32_t {
    Width = 0,   // width changes by the target's width change
    Height = 1,  // height changes by the target's height change
    Size = 2,    // both
    Center = 3,  // x moves by half the target's width change
    Middle = 4,  // y moves by half the target's height change
};
std::string ToString(RelationType type);

class UiObject : public std::enable_shared_from_this<UiObject> {
public:
    UiObject();
    virtual ~UiObject();
    UiObject(const UiObject&) = delete;
    UiObject& operator=(const UiObject&) = delete;

    // "graph", "component", "button", ...: what the node is, for tools.
    virtual const char* kind() const { return "object"; }

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    // Where the node was made from: "package/component" or empty.
    const std::string& source() const { return source_; }
    void SetSource(std::string source) { source_ = std::move(source); }

    float x() const { return x_; }
    float y() const { return y_; }
    void SetX(float value) { x_ = value; }
    void SetY(float value) { y_ = value; }
    void SetXY(float x, float y);

    float width() const { return width_; }
    float height() const { return height_; }
    // Nodes related to this one follow the change.
    void SetSize(float width, float height);
    void SetWidth(float value) { SetSize(value, height_); }
    void SetHeight(float value) { SetSize(width_, value); }

    // Scale and rotation turn about the pivot, a fraction of the size.
    float pivotX() const { return pivotX_; }
    float pivotY() const { return pivotY_; }
    void SetPivot(float x, float y);
    float scaleX() const { return scaleX_; }
    float scaleY() const { return scaleY_; }
    void SetScale(float x, float y);
    float rotation() const { return rotation_; }  // degrees, clockwise
    void SetRotation(float degrees) { rotation_ = degrees; }

    float alpha() const { return alpha_; }
    void SetAlpha(float value) { alpha_ = value; }
    bool visible() const { return visible_; }
    void SetVisible(bool value) { visible_ = value; }
    bool touchable() const { return touchable_; }
    void SetTouchable(bool value) { touchable_ = value; }
    int32_t sortingOrder() const { return sortingOrder_; }
    void SetSortingOrder(int32_t value);

    // Shown on the page the gear names (or always, without a gear) and not hidden.
    bool IsShown() const;
    // Shown, and so are all its ancestors.
    bool IsShownInHierarchy() const;
    // Reached from the UI root.
    bool onStage() const;

    UiComponent* parent() const { return parent_; }
    void RemoveFromParent();
    // Centres the node in its parent (or the UI root when it has none).
    void Center();

    // A point of this node (UI units from its top-left corner, before its own
    // scale and rotation) in screen pixels, through every ancestor's position,
    // pivot, scale and rotation, the UI root's content scale included. A node
    // that is not on stage ends at its topmost ancestor.
    Vector2 LocalToGlobal(Vector2 point) const;
    // The inverse: a screen point in this node's own units.
    Vector2 GlobalToLocal(Vector2 point) const;

    // Follows the size of target, which must outlive the relation or be
    // disposed first (the relation then ends).
    void AddRelation(UiObject* target, RelationType type);
    void RemoveRelation(UiObject* target, RelationType type);
    size_t RelationCount() const { return relations_.size(); }

    // Shows the node only on the given pages of its parent's controller.
    void SetPageGear(std::string controller, std::vector<std::string> pageNames);
    const std::string& gearController() const { return gearController_; }
    const std::vector<std::string>& gearPages() const { return gearPages_; }

    // Removes the node from its parent, ends its relations and those on it,
    // disposes its children and raises onDisposed once.
    virtual void Dispose();
    bool isDisposed() const { return disposed_; }
    core::DelegateList<void()> onDisposed;

    // Views of the node as its subclasses; null when it is not one.
    UiComponent* AsCom();
    Graph* AsGraph();
    Button* AsButton();
    Label* AsLabel();
    TextField* AsTextField();

private:
    friend class UiComponent;
    struct Relation {
        std::weak_ptr<UiObject> target;
        RelationType type;
    };
    void TargetResized(UiObject* target, float dw, float dh);
    void Forget(UiObject* other);

    std::string name_;
    std::string source_;
    float x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    float pivotX_ = 0, pivotY_ = 0, scaleX_ = 1, scaleY_ = 1, rotation_ = 0;
    float alpha_ = 1;
    bool visible_ = true, touchable_ = true, disposed_ = false;
    int32_t sortingOrder_ = 0;
    UiComponent* parent_ = nullptr;
    std::vector<Relation> relations_;                 // this node follows these
    std::vector<std::weak_ptr<UiObject>> followers_;  // these follow this node
    std::string gearController_;
    std::vector<std::string> gearPages_;
};

using UiObjectPtr = std::shared_ptr<UiObject>;

}  // namespace manna::ui

#pragma once
// A UI component: a node with children, controllers and transitions. It owns
// its children; children keep their order of addition, stably sorted by
// sorting order. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/SceneObject.h"
#include "platform/ui/UiObject.h"

namespace manna::ui {

class Controller;
class Transition;

class UiComponent : public UiObject {
public:
    UiComponent();
    ~UiComponent() override;
    const char* kind() const override { return "component"; }

    // Adds (or moves) child to the end; returns it.
    UiObject* AddChild(UiObjectPtr child);
    UiObject* AddChildAt(UiObjectPtr child, size_t index);
    // Takes the child out without disposing it; false when it is not ours.
    bool RemoveChild(UiObject* child);
    // The first direct child with that name, or null.
    UiObject* GetChild(const std::string& name) const;
    UiObject* GetChildAt(size_t index) const;
    size_t numChildren() const { return children_.size(); }
    const std::vector<UiObjectPtr>& children() const { return children_; }

    Controller* AddController(std::unique_ptr<Controller> controller);
    Controller* GetController(const std::string& name) const;
    const std::vector<std::unique_ptr<Controller>>& controllers() const { return controllers_; }
    Transition* AddTransition(std::unique_ptr<Transition> transition);
    Transition* GetTransition(const std::string& name) const;
    const std::vector<std::unique_ptr<Transition>>& transitions() const { return transitions_; }

    // The first component of type T on a scene object shown inside this node
    // (through a wrapper of this component or of any descendant), searching
    // each wrapped object and its children; null when none.
    template <typename T>
    T* FindInWrappedObjects() const {
        T* found = nullptr;
        VisitWrapped([&found](engine::SceneObject* object) {
            if (!found)
                found = object->GetComponentInChildren<T>();
            return found != nullptr;
        });
        return found;
    }

    void Dispose() override;

private:
    friend class UiObject;
    void SortChildren();
    // Calls visit for every live wrapped scene object until it returns true.
    void VisitWrapped(const std::function<bool(engine::SceneObject*)>& visit) const;

    std::vector<UiObjectPtr> children_;
    std::vector<std::unique_ptr<Controller>> controllers_;
    std::vector<std::unique_ptr<Transition>> transitions_;
};

using UiComponentPtr = std::shared_ptr<UiComponent>;

}  // namespace manna::ui

#pragma once
// A named object of the scene with its components and children. Objects are
// owned by the engine; a pointer stays valid until the end of the frame in
// which the object is destroyed. Main thread only.

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/engine/Component.h"

namespace manna::engine {

class Engine;

struct Transform {
    float x = 0, y = 0, z = 0;
    float scaleX = 1, scaleY = 1, scaleZ = 1;
    float rotation = 0;  // degrees about the view axis
};

class SceneObject {
public:
    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    void SetActive(bool value);

    SceneObject* parent() const { return parent_; }
    const std::vector<SceneObject*>& children() const { return children_; }
    void SetParent(SceneObject* parent);
    // The direct child with that name, or null.
    SceneObject* FindChild(const std::string& name) const;

    bool IsDestroyed() const { return destroyed_; }
    bool SurvivesSceneChange() const;

    // Adds a component; Awake (and OnEnable when active) run before it returns.
    template <typename T, typename... Args>
    T* AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = owned.get();
        Attach(std::move(owned));
        return raw;
    }
    // Adds a component of a registered type; null when no type has that name.
    Component* AddComponent(const std::string& typeName);
    // Adds a component made elsewhere (a type of one loaded module); null stays null.
    Component* AddComponent(std::unique_ptr<Component> component);

    template <typename T>
    T* GetComponent() const {
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed_)
                return t;
        return nullptr;
    }
    template <typename T>
    T* GetComponentInChildren() const {
        if (auto* t = GetComponent<T>())
            return t;
        for (auto* child : children_)
            if (auto* t = child->GetComponentInChildren<T>())
                return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    Engine& engine() const { return *engine_; }

private:
    friend class Engine;
    SceneObject(Engine* engine, std::string name) : engine_(engine), name_(std::move(name)) {}
    void Attach(std::unique_ptr<Component> component);
    void PropagateActive(bool wasActive);

    Engine* engine_;
    std::string name_;
    Transform transform_;
    bool active_ = true;
    bool destroyed_ = false;
    bool dontDestroyOnLoad_ = false;
    SceneObject* parent_ = nullptr;
    std::vector<SceneObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace manna::engine

#pragma once
// A behaviour attached to a scene object. The engine calls the hooks on the
// main thread: Awake when the component is added, OnEnable when it first
// becomes active, Start before its first Update, Update once per frame (step 5
// of the frame, in creation order), OnDestroy when it is removed at the end of
// the frame it was destroyed in. OnApplicationFocus and OnApplicationPause
// when the application goes to the background and comes back (see
// ApplicationEvents).

#include <nlohmann/json.hpp>
#include <string>

namespace manna::engine {

class SceneObject;

class Component {
public:
    virtual ~Component() = default;

    SceneObject* gameObject() const { return gameObject_; }
    bool enabled() const { return enabled_; }
    void SetEnabled(bool value);

    // The template values of this component, when it is instantiated from a
    // scene-object template (see Engine::Instantiate).
    virtual void Configure(const nlohmann::json& properties) {}

protected:
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnDisable() {}
    virtual void OnApplicationFocus(bool hasFocus) {}
    virtual void OnApplicationPause(bool pauseStatus) {}
    virtual void OnDestroy() {}

private:
    friend class Engine;
    friend class SceneObject;
    SceneObject* gameObject_ = nullptr;
    bool enabled_ = true;
    bool started_ = false;
    bool destroyed_ = false;
};

}  // namespace manna::engine

#pragma once
// A loaded game-logic module: its simple name and the types it registered.
// Owned by the CodeLoader for the rest of the run. Main thread only.

#include <optional>
#include <string>
#include <vector>

namespace manna::code {

class Assembly;

// A type found in an assembly; components of it are created by full name
// through engine::ComponentTypes (SceneObject::AddComponent(name)).
struct Type {
    std::string fullName;
    const Assembly* assembly = nullptr;
};

class Assembly {
public:
    Assembly(std::string name, std::string origin, bool linked)
        : name_(std::move(name)), origin_(std::move(origin)), linked_(linked) {}

    // The simple name the module gave itself ("GameLogic").
    const std::string& GetName() const { return name_; }
    // Where it came from: the asset name, or "linked" for a built-in module.
    const std::string& origin() const { return origin_; }
    bool linked() const { return linked_; }

    // The type with that full name, or none when this assembly has no such type.
    std::optional<Type> GetType(const std::string& fullName) const;
    const std::vector<std::string>& typeNames() const { return typeNames_; }

private:
    friend class CodeLoader;
    friend class AssemblyRegistrar;
    std::string name_;
    std::string origin_;
    bool linked_;
    std::vector<std::string> typeNames_;
};

}  // namespace manna::code

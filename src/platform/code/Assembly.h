#pragma once
// A loaded game-logic module: its simple name and the types it registered.
// Owned by the CodeLoader for the rest of the run. Main thread only.
//
// Each assembly keeps its own types: the entry of the main module is made from
// that module, whatever another module registered under the same name. The
// process-wide registry (engine::ComponentTypes, used by scene templates)
// also gets every type; a name two modules register is warned about there.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/code/Module.h"

namespace manna::code {

class Assembly;

// A type found in an assembly; Create makes a component of it from that
// assembly (SceneObject::AddComponent(type.Create())).
struct Type {
    std::string fullName;
    const Assembly* assembly = nullptr;
    std::unique_ptr<engine::Component> Create() const;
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
    // A component of this assembly's type of that name; null when it has none.
    std::unique_ptr<engine::Component> CreateComponent(const std::string& fullName) const;

private:
    friend class CodeLoader;
    friend class AssemblyRegistrar;
    std::string name_;
    std::string origin_;
    bool linked_;
    std::vector<std::string> typeNames_;
    std::map<std::string, ModuleRegistrar::ComponentFactory> factories_;
};

}  // namespace manna::code

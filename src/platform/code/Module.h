#pragma once
// What a game-logic module sees of the loader. A module exports exactly one C
// entry, written with MANNA_MODULE_ENTRY; the loader calls it once, right after
// opening the module, with a registrar through which the module names itself
// and registers its types. Registration goes through the registrar's virtual
// calls, so it always reaches the loader's copy of the registries.
//
//   MANNA_MODULE_ENTRY(registrar) {
//       registrar->SetName("GameLogic");
//       registrar->RegisterComponent<GameMgr>("GameMgr");
//   }

#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Component.h"

namespace manna::code {

// The C symbol every module exports.
inline constexpr const char* kModuleEntrySymbol = "manna_module_entry";

class ModuleRegistrar {
public:
    using ComponentFactory = std::function<std::unique_ptr<engine::Component>()>;

    virtual ~ModuleRegistrar() = default;
    // The module's simple name ("GameLogic" for "GameLogic.dll").
    virtual void SetName(const std::string& name) = 0;
    // Registers a component type by its full name ("GameMgr", "Game.Board").
    virtual void RegisterComponent(const std::string& fullName, ComponentFactory factory) = 0;

    template <typename T>
    void RegisterComponent(const std::string& fullName) {
        RegisterComponent(fullName, [] { return std::make_unique<T>(); });
    }
};

using ModuleEntry = void (*)(ModuleRegistrar*);

// Records a module that is linked into the executable (editor simulation); it
// is registered before any other code runs and is found among the loaded
// assemblies as if loaded. Returns true so it can initialise a static.
bool RegisterLinkedModule(ModuleEntry entry);

}  // namespace manna::code

#define MANNA_MODULE_ENTRY(registrar)                                          \
    extern "C" __attribute__((visibility("default"))) void manna_module_entry( \
        ::manna::code::ModuleRegistrar* registrar)

// For a module compiled into the executable: registers its entry at start-up.
#define MANNA_LINKED_MODULE(entryFunction)                    \
    namespace {                                               \
    [[maybe_unused]] const bool mannaLinkedModuleRegistered = \
        ::manna::code::RegisterLinkedModule(&entryFunction);  \
    }

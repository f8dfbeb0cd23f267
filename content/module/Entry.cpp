// The module's one exported entry: names the module and registers its types.
#include "GameMgr.h"
#include "manna/platform/code/Module.h"

#ifdef MANNA_MODULE_LINKED
// Linked into the executable for editor simulation: registered at start-up.
namespace {
void GameLogicEntry(manna::code::ModuleRegistrar* registrar) {
    registrar->SetName("GameLogic");
    registrar->RegisterComponent<GameLogic::GameMgr>("GameMgr");
}
}  // namespace
MANNA_LINKED_MODULE(GameLogicEntry)
#else
MANNA_MODULE_ENTRY(registrar) {
    registrar->SetName("GameLogic");
    registrar->RegisterComponent<GameLogic::GameMgr>("GameMgr");
}
#endif

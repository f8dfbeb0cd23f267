// A game-logic module for the loader's tests: registers one component (as
// "<module>.Probe" and as "GameMgr") whose creation is observable through a process-wide counter of
// libmanna's engine log (it writes a line when awoken).
#include "platform/code/Module.h"
#include "platform/engine/Component.h"
#include "platform/engine/Engine.h"

#ifndef TEST_MODULE_NAME
#define TEST_MODULE_NAME "TestLogic"
#endif

namespace {

class Probe : public manna::engine::Component {
protected:
    void Awake() override {
        manna::engine::Engine::Require().log().Write(manna::engine::LogType::Log,
                                                     TEST_MODULE_NAME " probe awake");
    }
};

}  // namespace

MANNA_MODULE_ENTRY(registrar) {
    registrar->SetName(TEST_MODULE_NAME);
    registrar->RegisterComponent<Probe>(TEST_MODULE_NAME ".Probe");
    // Every test module also has an entry of the name the boot starts.
    registrar->RegisterComponent<Probe>("GameMgr");
}

// A game-logic module for the loader's tests: registers one component (as
// "<module>.Probe" and as "GameMgr") whose creation is observable through a process-wide counter of
// libmanna's engine log (it writes a line when awoken).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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
    // For an attacker test: once loaded, say so through a file and wait (up
    // to 10 s) for the attacker's answer, so that it acts between this load
    // and the next module's.
    if (const char* signal = std::getenv("MANNA_TEST_LOADED_SIGNAL")) {
        std::ofstream(signal) << TEST_MODULE_NAME "\n";
        const std::string done = std::string(signal) + ".done";
        for (int i = 0; i < 10000 && !std::filesystem::exists(done); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    registrar->SetName(TEST_MODULE_NAME);
    registrar->RegisterComponent<Probe>(TEST_MODULE_NAME ".Probe");
    // Every test module also has an entry of the name the boot starts.
    registrar->RegisterComponent<Probe>("GameMgr");
}

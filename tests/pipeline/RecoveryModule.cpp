// Variants of a game-logic module for the recovery tests, one library each
// (RECOVERY_VARIANT): a good one, and ones whose "GameMgr" throws in Start,
// whose entry throws, which write through a null pointer in Awake, or which
// throw once the game has run for a while (after the healthy period).
#include <chrono>
#include <stdexcept>

#include "platform/code/Module.h"
#include "platform/engine/Component.h"
#include "platform/engine/Engine.h"

#ifndef RECOVERY_VARIANT
#define RECOVERY_VARIANT "Good"
#endif

namespace {

constexpr std::string_view kVariant = RECOVERY_VARIANT;

void Say(const std::string& text) {
    manna::engine::Engine::Require().log().Write(manna::engine::LogType::Log,
                                                 "[RecoveryModule " RECOVERY_VARIANT "] " + text);
}

class GameMgr : public manna::engine::Component {
protected:
    // A real fault, not the sanitizer's report of one: the crash handler is what is tested.
    __attribute__((no_sanitize_undefined)) void Awake() override {
        Say("awake");
        if (kVariant == "NullWriteInAwake") {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        }
    }
    void Start() override {
        if (kVariant == "ThrowInStart")
            throw std::runtime_error("the release's Start throws");
        started_ = std::chrono::steady_clock::now();
        Say("started");
    }
    void Update() override {
        if (kVariant != "ThrowAfterHealthy" || thrown_)
            return;
        if (std::chrono::steady_clock::now() - started_ > std::chrono::milliseconds(1200)) {
            thrown_ = true;
            throw std::runtime_error("the release throws late");
        }
    }

private:
    std::chrono::steady_clock::time_point started_;
    bool thrown_ = false;
};

}  // namespace

MANNA_MODULE_ENTRY(registrar) {
    registrar->SetName("GameLogic");
    if (kVariant == "ThrowInEntry")
        throw std::runtime_error("the release's entry throws");
    registrar->RegisterComponent<GameMgr>("GameMgr");
}

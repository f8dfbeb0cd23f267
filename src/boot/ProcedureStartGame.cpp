/*
 * Runs the base entry and spawns a named coroutine on the engine's scheduler; that coroutine waits
 * for the next frame and ends.
 */
#include "boot/ProcedureStartGame.h"

#include "platform/engine/Engine.h"

namespace GameMain::Procedure {

void ProcedureStartGame::OnEnter(ProcedureOwner& procedureOwner) {
    ProcedureBase::OnEnter(procedureOwner);
    manna::engine::Engine::Require().scheduler().Spawn(StartGame(), "ProcedureStartGame.StartGame");
}

manna::tasks::Task<void> ProcedureStartGame::StartGame() {
    co_await manna::tasks::NextFrame{};
}

}  // namespace GameMain::Procedure

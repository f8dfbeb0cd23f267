/*
 * A delay coroutine and the frame update work together through m_InitResourcesComplete: the
 * coroutine raises the flag when its wait ends, and OnUpdate polls it and changes state.
 */
#include "boot/ProcedureInitResources.h"

#include "boot/ProcedurePreload.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Log.h"

namespace GameMain::Procedure {

void ProcedureInitResources::OnEnter(ProcedureOwner& procedureOwner) {
    ProcedureBase::OnEnter(procedureOwner);
    // Cleared before the coroutine is spawned, so entering again waits anew instead of leaving at
    // once on the old flag.
    m_InitResourcesComplete = false;
    manna::engine::Engine::Require().scheduler().Spawn(
        OnInitResourcesComplete(), "ProcedureInitResources.OnInitResourcesComplete");
}

manna::tasks::Task<void> ProcedureInitResources::OnInitResourcesComplete() {
    co_await manna::tasks::Delay{1.0f};
    m_InitResourcesComplete = true;
    manna::framework::Log::Info("Init resources complete.");
}

void ProcedureInitResources::OnUpdate(ProcedureOwner& procedureOwner, float elapseSeconds,
                                      float realElapseSeconds) {
    ProcedureBase::OnUpdate(procedureOwner, elapseSeconds, realElapseSeconds);
    if (m_InitResourcesComplete)
        ChangeState<ProcedurePreload>(procedureOwner);
}

}  // namespace GameMain::Procedure

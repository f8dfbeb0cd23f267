/*
 * Logs the finished download on entry and leaves the state change to the first update, so entering
 * this state never triggers the next one itself.
 */
#include "boot/ProcedureDownloadOver.h"

#include "boot/ProcedureLoadAssembly.h"
#include "platform/framework/Log.h"

namespace GameMain::Procedure {

void ProcedureDownloadOver::OnEnter(ProcedureOwner& procedureOwner) {
    manna::framework::Log::Info("下载完成!!!");
}

void ProcedureDownloadOver::OnUpdate(ProcedureOwner& procedureOwner, float elapseSeconds,
                                     float realElapseSeconds) {
    ChangeState<ProcedureLoadAssembly>(procedureOwner);
}

}  // namespace GameMain::Procedure

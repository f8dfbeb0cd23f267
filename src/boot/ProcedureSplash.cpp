/*
 * Runs the base update and then, whatever the elapsed times are, changes to ProcedureInitPackage,
 * with no wait or condition between.
 */
#include "boot/ProcedureSplash.h"

#include "boot/ProcedureInitPackage.h"

namespace GameMain::Procedure {

void ProcedureSplash::OnUpdate(ProcedureOwner& procedureOwner, float elapseSeconds,
                               float realElapseSeconds) {
    ProcedureBase::OnUpdate(procedureOwner, elapseSeconds, realElapseSeconds);
    ChangeState<ProcedureInitPackage>(procedureOwner);
}

}  // namespace GameMain::Procedure

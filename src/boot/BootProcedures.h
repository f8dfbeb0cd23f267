#pragma once
// Registers the twelve boot procedures in the framework's procedure registry
// under their full names ("GameMain.Procedure.ProcedureLaunch", ...). Called by
// the runtime before the procedure module starts; static initialisers would be
// dropped with the unreferenced objects of a static library. Idempotent.

#include <string>
#include <vector>

namespace GameMain::Procedure {

void RegisterBootProcedures();

// The twelve full names, in boot order.
const std::vector<std::string>& BootProcedureNames();

}  // namespace GameMain::Procedure

#pragma once
// Entrance of the boot: sets up the UI stage and creates the long-lived
// "GameBgPanel" and "Firebase" objects, then hands over to splash on its first
// update.

#include "boot/ProcedureBase.h"

namespace GameMain::Procedure {

class ProcedureLaunch : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return true; }

    void OnEnter(ProcedureOwner& procedureOwner) override;
    void OnUpdate(ProcedureOwner& procedureOwner, float elapseSeconds,
                  float realElapseSeconds) override;
};

}  // namespace GameMain::Procedure

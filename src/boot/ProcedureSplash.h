#pragma once
// Shows no splash screen; hands over to package initialisation on its first
// update.

#include "boot/ProcedureBase.h"

namespace GameMain::Procedure {

class ProcedureSplash : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return true; }

    void OnUpdate(ProcedureOwner& procedureOwner, float elapseSeconds,
                  float realElapseSeconds) override;
};

}  // namespace GameMain::Procedure

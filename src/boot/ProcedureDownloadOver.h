#pragma once
// Closes the patch download and hands over to code loading on its first update.

#include "boot/ProcedureBase.h"

namespace GameMain::Procedure {

class ProcedureDownloadOver : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return useNativeDialog_; }

    void OnEnter(ProcedureOwner& procedureOwner) override;
    void OnUpdate(ProcedureOwner& procedureOwner, float elapseSeconds,
                  float realElapseSeconds) override;

private:
    bool useNativeDialog_ = false;  // stored, never set
};

}  // namespace GameMain::Procedure

#pragma once
// Asks the resource server for the default package's current version (after a
// half-second wait), records it as the version the boot updates to, and hands
// over to ProcedureUpdateManifest. A failed request logs and leaves the boot here.

#include "boot/ProcedureBase.h"
#include "platform/tasks/Task.h"

namespace GameMain::Procedure {

class ProcedureUpdateVersion : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return true; }

    void OnEnter(ProcedureOwner& procedureOwner) override;

private:
    manna::tasks::Task<void> GetStaticVersion();

    ProcedureOwner* _procedureOwner = nullptr;
};

}  // namespace GameMain::Procedure

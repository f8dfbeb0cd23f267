#pragma once
// The offline path's step after package initialisation: waits one second of
// scaled time, then hands over to ProcedurePreload on the next update.

#include "boot/ProcedureBase.h"
#include "platform/tasks/Task.h"

namespace GameMain::Procedure {

class ProcedureInitResources : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return true; }

    void OnEnter(ProcedureOwner& procedureOwner) override;
    void OnUpdate(ProcedureOwner& procedureOwner, float elapseSeconds,
                  float realElapseSeconds) override;

private:
    manna::tasks::Task<void> OnInitResourcesComplete();

    bool m_InitResourcesComplete = false;
};

}  // namespace GameMain::Procedure

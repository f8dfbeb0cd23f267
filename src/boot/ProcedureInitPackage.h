#pragma once
// Package initialisation: in host or web play mode with the update-data switch
// on, fetches the update data and lets it redirect the resource hosts; then
// initialises the default package and branches on the play mode: host/web to
// ProcedureUpdateVersion, offline to ProcedureInitResources, editor simulation
// to ProcedurePreload. A failure logs and leaves the boot here.

#include <optional>
#include <string>

#include "boot/ProcedureBase.h"
#include "boot/UpdateData.h"
#include "platform/tasks/Task.h"

namespace GameMain::Procedure {

class ProcedureInitPackage : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return useNativeDialog_; }

    void OnEnter(ProcedureOwner& procedureOwner) override;

private:
    manna::tasks::Task<void> InitPackage(ProcedureOwner& procedureOwner);
    manna::tasks::Task<std::optional<Main::UpdateData>> RequestUpdateData();
    // Hooks for a player-facing prompt; the shell shows none.
    void OnInitPackageFailed(ProcedureOwner& procedureOwner, const std::string& message) {}
    void Retry(ProcedureOwner& procedureOwner) {}

    bool useNativeDialog_ = false;  // stored, never set
    ProcedureOwner* _procedureOwner = nullptr;
};

}  // namespace GameMain::Procedure

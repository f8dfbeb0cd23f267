#pragma once
// Fetches and activates the manifest of the version found by
// ProcedureUpdateVersion (after a half-second wait) and saves that version
// locally; then web mode, or a module that updates while playing, goes to
// ProcedurePreload and everything else to ProcedureCreateDownloader. A failed
// update logs and leaves the boot here.

#include "boot/ProcedureBase.h"
#include "platform/tasks/Task.h"

namespace GameMain::Procedure {

class ProcedureUpdateManifest : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return useNativeDialog_; }

    void OnEnter(ProcedureOwner& procedureOwner) override;

private:
    manna::tasks::Task<void> UpdateManifest(ProcedureOwner& procedureOwner);

    bool useNativeDialog_ = false;  // stored, never set
};

}  // namespace GameMain::Procedure

#pragma once
// The boot's final state: the game logic runs from here on; the procedure
// machine stays in it for the rest of the run.

#include "boot/ProcedureBase.h"
#include "platform/tasks/Task.h"

namespace GameMain::Procedure {

class ProcedureStartGame : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return useNativeDialog_; }

    void OnEnter(ProcedureOwner& procedureOwner) override;

private:
    manna::tasks::Task<void> StartGame();

    bool useNativeDialog_ = false;  // stored, never set
};

}  // namespace GameMain::Procedure

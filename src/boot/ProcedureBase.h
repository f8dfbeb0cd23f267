#pragma once
// Base of the twelve boot procedures: a state of the framework's procedure
// machine that also answers whether a dialog shown while it is current should
// use the platform's native dialog. Nothing in the shell shows a dialog; the
// loaded game logic may read the answer.

#include <optional>
#include <string>

#include "platform/framework/ProcedureFsm.h"

namespace manna::assets {
class ResourceModule;
}

namespace GameMain::Procedure {

using ProcedureOwner = manna::framework::ProcedureOwner;

class ProcedureBase : public manna::framework::ProcedureState {
public:
    virtual bool UseNativeDialog() const = 0;
    // Once none of its flows runs: what the boot waits for in this procedure
    // when it stays here by design (a decision not to go on), in words for
    // the user; none when the procedure cannot tell.
    virtual std::optional<std::string> WaitReason() const { return std::nullopt; }
    // A failure logged here is being recovered from (the verified version the
    // device holds is being made active): not the boot's failure yet.
    bool Recovering() const { return _recovering; }

protected:
    bool _recovering = false;

public:
protected:
    // The running resource module; an InvalidOperationError when there is
    // none, which a procedure's flow reports like any other failure.
    static manna::assets::ResourceModule& Resources();
};

}  // namespace GameMain::Procedure

#pragma once
// Boot procedure; does nothing yet and leaves the boot where it is.

#include "boot/ProcedureBase.h"

namespace GameMain::Procedure {

class ProcedureInitPackage : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return useNativeDialog_; }

private:
    bool useNativeDialog_ = false;  // stored, never set
};

}  // namespace GameMain::Procedure

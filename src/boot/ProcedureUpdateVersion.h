#pragma once
// Boot procedure; does nothing yet and leaves the boot where it is.

#include "boot/ProcedureBase.h"

namespace GameMain::Procedure {

class ProcedureUpdateVersion : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return true; }
};

}  // namespace GameMain::Procedure

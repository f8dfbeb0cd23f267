#include "boot/ProcedureBase.h"

#include "platform/assets/module/ResourceModule.h"
#include "platform/core/Errors.h"

namespace GameMain::Procedure {

manna::assets::ResourceModule& ProcedureBase::Resources() {
    auto* module = manna::assets::ResourceModule::Current();
    if (!module)
        throw manna::core::InvalidOperationError("No resource module is running");
    return *module;
}

}  // namespace GameMain::Procedure

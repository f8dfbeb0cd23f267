#include "boot/ProcedureDownloadOver.h"

#include "boot/ProcedureLoadAssembly.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/framework/Log.h"

namespace GameMain::Procedure {

void ProcedureDownloadOver::OnEnter(ProcedureOwner& procedureOwner) {
    manna::framework::Log::Info("下载完成!!!");
    // After a download, the version to launch is complete: its attempt is
    // written from here (begun already when nothing was missing).
    if (auto* resources = manna::assets::ResourceModule::Current())
        resources->BeginLaunch();
}

void ProcedureDownloadOver::OnUpdate(ProcedureOwner& procedureOwner, float elapseSeconds,
                                     float realElapseSeconds) {
    ChangeState<ProcedureLoadAssembly>(procedureOwner);
}

}  // namespace GameMain::Procedure

#include "boot/ProcedureUpdateManifest.h"

#include "boot/ProcedureCreateDownloader.h"
#include "boot/ProcedurePreload.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Log.h"

namespace GameMain::Procedure {

namespace {

using manna::framework::Log;

constexpr int32_t kRequestTimeoutSeconds = 60;

}  // namespace

void ProcedureUpdateManifest::OnEnter(ProcedureOwner& procedureOwner) {
    Log::Info("更新资源清单！！！");
    manna::engine::Engine::Require().scheduler().Spawn(UpdateManifest(procedureOwner),
                                                       "ProcedureUpdateManifest.UpdateManifest");
}

// Errors raised here escape to the scheduler, which reports them as unhandled.
manna::tasks::Task<void> ProcedureUpdateManifest::UpdateManifest(ProcedureOwner& procedureOwner) {
    co_await manna::tasks::Delay{0.5f};
    auto& resources = Resources();
    const auto operation = resources.UpdatePackageManifest(resources.packageVersion(), true,
                                                           kRequestTimeoutSeconds, "");
    co_await operation;
    if (operation.status() != manna::assets::OperationStatus::Succeeded) {
        Log::Error(operation.error());
        co_return;
    }
    operation.SavePackageVersion();
    if (resources.playMode() == manna::assets::PlayMode::WebPlayMode ||
        resources.updatableWhilePlaying())
        ChangeState<ProcedurePreload>(procedureOwner);
    else
        ChangeState<ProcedureCreateDownloader>(procedureOwner);
}

}  // namespace GameMain::Procedure

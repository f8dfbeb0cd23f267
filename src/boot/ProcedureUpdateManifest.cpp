#include "boot/ProcedureUpdateManifest.h"

#include "boot/LaunchWatch.h"
#include "boot/ProcedureCreateDownloader.h"
#include "boot/ProcedureDownloadOver.h"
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
    // The coroutine keeps procedureOwner by reference across its waits, so the owner must outlive
    // the task.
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
        if (operation.keptActive()) {
            // A refusal of the device's own checks (the manifest would go
            // back, expired, or failed here): the active version is kept, as
            // the line says, and the boot goes on with it.
            Log::Warning(operation.error());
            resources.SetPackageVersion(resources.GetPackageVersion(""));
        } else if (co_await manna::boot::PlayCachedInstead(operation.error())) {
            ChangeState<ProcedureDownloadOver>(procedureOwner);
            co_return;
        } else {
            Log::Error(operation.error());
            co_return;
        }
    }
    operation.SavePackageVersion();
    if (resources.playMode() == manna::assets::PlayMode::WebPlayMode ||
        resources.updatableWhilePlaying())
        ChangeState<ProcedurePreload>(procedureOwner);
    else
        ChangeState<ProcedureCreateDownloader>(procedureOwner);
}

}  // namespace GameMain::Procedure

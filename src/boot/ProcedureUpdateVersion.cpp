#include "boot/ProcedureUpdateVersion.h"

#include <exception>

#include "boot/LaunchWatch.h"
#include "boot/ProcedureDownloadOver.h"
#include "boot/ProcedureUpdateManifest.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Log.h"

namespace GameMain::Procedure {

namespace {

using manna::framework::Log;

constexpr int32_t kRequestTimeoutSeconds = 60;

}  // namespace

void ProcedureUpdateVersion::OnEnter(ProcedureOwner& procedureOwner) {
    // Stored before the spawn because the coroutine takes no parameter and reads the owner from
    // this field.
    _procedureOwner = &procedureOwner;
    ProcedureBase::OnEnter(procedureOwner);
    auto& engine = manna::engine::Engine::Require();
    // Being offline only warns; the request is still made and reports its own outcome.
    if (engine.internetReachability() == manna::engine::NetworkReachability::NotReachable)
        Log::Warning("The device is not connected to the network");
    engine.scheduler().Spawn(GetStaticVersion(), "ProcedureUpdateVersion.GetStaticVersion");
}

manna::tasks::Task<void> ProcedureUpdateVersion::GetStaticVersion() {
    co_await manna::tasks::Delay{0.5f};
    std::string failure;
    try {
        auto& resources = Resources();
        const auto operation = resources.RequestPackageVersion(false, kRequestTimeoutSeconds, "");
        co_await operation;
        if (operation.status() != manna::assets::OperationStatus::Succeeded) {
            // Behind boot.playCachedWhenUpdateFails: the verified version is played.
            if (co_await manna::boot::PlayCachedInstead(operation.error())) {
                ChangeState<ProcedureDownloadOver>(*_procedureOwner);
                co_return;
            }
            Log::Error(operation.error());
            co_return;
        }
        const std::string version = operation.packageVersion();
        resources.SetPackageVersion(version);
        Log::Debug("Updated package Version : from " + resources.GetPackageVersion("") + " to " +
                   version);
        ChangeState<ProcedureUpdateManifest>(*_procedureOwner);
        co_return;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    Log::Error(failure);
}

}  // namespace GameMain::Procedure

#include "boot/ProcedureInitPackage.h"

#include <exception>

#include "boot/ProcedureInitResources.h"
#include "boot/ProcedurePreload.h"
#include "boot/ProcedureUpdateVersion.h"
#include "boot/UpdateDataRequest.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/core/UrlText.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Log.h"
#include "platform/framework/Settings.h"

namespace GameMain::Procedure {

namespace {

using manna::assets::PlayMode;
using manna::framework::Log;

// Decides two things that must agree: whether update data is requested before initialisation, and
// whether the version update follows it.
bool IsUpdatable(PlayMode mode) {
    return mode == PlayMode::HostPlayMode || mode == PlayMode::WebPlayMode;
}

bool HasText(const std::optional<std::string>& value) {
    return value && !value->empty();
}

}  // namespace

void ProcedureInitPackage::OnEnter(ProcedureOwner& procedureOwner) {
    ProcedureBase::OnEnter(procedureOwner);
    _procedureOwner = &procedureOwner;
    manna::engine::Engine::Require().scheduler().Spawn(InitPackage(procedureOwner),
                                                       "ProcedureInitPackage.InitPackage");
}

// The owner is held by reference across the waits, so it must outlive this coroutine.
manna::tasks::Task<void> ProcedureInitPackage::InitPackage(ProcedureOwner& procedureOwner) {
    std::string failure;
    try {
        auto& resources = Resources();
        if (IsUpdatable(resources.playMode()) && Main::UpdateDataEnabled()) {
            const auto data = co_await RequestUpdateData();
            if (data) {
                auto& settings = manna::framework::Settings::Current();
                // Each host is tested by itself: a reply that carries one of them overrides that
                // setting and leaves the other as it was.
                if (HasText(data->HostServerURL))
                    settings.Set("resource.hostServerURL", *data->HostServerURL);
                if (HasText(data->FallbackHostServerURL))
                    settings.Set("resource.fallbackHostServerURL", *data->FallbackHostServerURL);
            }
        }
        const auto operation = resources.InitPackage("");
        co_await operation;
        if (operation.status() != manna::assets::OperationStatus::Succeeded) {
            Log::Error(operation.error());
            co_return;
        }
        const PlayMode mode = resources.playMode();
        if (IsUpdatable(mode)) {
            Log::Info("Updatable resource mode detected.");
            ChangeState<ProcedureUpdateVersion>(procedureOwner);
        } else if (mode == PlayMode::EditorSimulateMode) {
            Log::Info("Editor resource mode detected.");
            ChangeState<ProcedurePreload>(procedureOwner);
        } else if (mode == PlayMode::OfflinePlayMode) {
            Log::Info("Package resource mode detected.");
            ChangeState<ProcedureInitResources>(procedureOwner);
        } else {
            Log::Error("UnKnow resource mode detected Please check???");
        }
        co_return;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Each path through the try block ends in co_return, so an exception is what leads here.
    OnInitPackageFailed(procedureOwner, failure);
}

manna::tasks::Task<std::optional<Main::UpdateData>> ProcedureInitPackage::RequestUpdateData() {
    const auto url = Main::UpdateDataUrl();
    if (!HasText(url)) {
        Log::Error("LoadMgr.RequestVersion, remote url is empty or null");
        co_return std::nullopt;
    }
    Log::Info("RequestUpdateData, proxy:" + manna::core::RedactUrl(*url));
    std::string failure;
    try {
        co_return co_await Main::FetchUpdateData(*url);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    Log::Warning(failure);
    co_return std::nullopt;
}

}  // namespace GameMain::Procedure

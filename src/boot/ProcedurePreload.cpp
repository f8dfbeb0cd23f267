#include "boot/ProcedurePreload.h"

#include <fmt/format.h>

#include "boot/ProcedureLoadAssembly.h"
#include "platform/core/Errors.h"
#include "platform/core/Text.h"
#include "platform/framework/EventBus.h"
#include "platform/framework/Log.h"
#include "platform/framework/PreloadWork.h"

namespace GameMain::Procedure {

void ProcedurePreload::OnInit(ProcedureOwner& procedureOwner) {
    ProcedureBase::OnInit(procedureOwner);
    // Both callbacks capture this, so the procedure must stay in place while loads are pending.
    m_PreLoadAssetCallbacks.success = [this](const std::string& assetName,
                                             manna::assets::AssetPtr asset, float duration,
                                             const std::any& userdata) {
        OnPreLoadAssetSuccess(assetName, std::move(asset), duration, userdata);
    };
    m_PreLoadAssetCallbacks.failure =
        [this](const std::string& assetName, manna::assets::OperationStatus status,
               const std::string& errormessage, const std::any& userdata) {
            OnPreLoadAssetFailure(assetName, status, errormessage, userdata);
        };
}

void ProcedurePreload::OnEnter(ProcedureOwner& procedureOwner) {
    ProcedureBase::OnEnter(procedureOwner);
    _loadedFlag.clear();
    manna::framework::EventBus::Instance().Fire("UILoadUpdate.RefreshVersion");
    _work = manna::framework::PreloadWork::StartOnce();
    LoadAllConfig();
}

void ProcedurePreload::LoadAllConfig() {
    auto& resources = Resources();
    // Returning here leaves the list empty, which OnUpdate treats as finished.
    if (resources.playMode() == manna::assets::PlayMode::EditorSimulateMode)
        return;
    for (const auto& info : resources.GetAssetInfos(kPreloadTag, ""))
        PreLoad(info.address);
}

void ProcedurePreload::PreLoad(const std::string& location) {
    bool known = false;
    for (auto& [address, done] : _loadedFlag) {
        if (address != location)
            continue;
        // A repeated address reuses its entry and is marked unfinished again, so the list holds
        // each address once.
        done = false;
        known = true;
    }
    if (!known)
        _loadedFlag.emplace_back(location, false);
    // The entry must be listed before this call: MarkFinished ignores unknown addresses, so a load
    // that completes inside the call would otherwise lose its mark and the state would wait on it.
    Resources().LoadAssetAsync(location, manna::assets::AssetType::Object, m_PreLoadAssetCallbacks);
}

void ProcedurePreload::OnPreLoadAssetSuccess(const std::string& assetName,
                                             manna::assets::AssetPtr asset, float duration,
                                             const std::any& userdata) {
    manna::framework::Log::Debug(fmt::format("Success preload asset from '{0}' duration '{1}'.",
                                             assetName, manna::core::FloatText(duration)));
    MarkFinished(assetName);
}

void ProcedurePreload::OnPreLoadAssetFailure(const std::string& assetName,
                                             manna::assets::OperationStatus status,
                                             const std::string& errormessage,
                                             const std::any& userdata) {
    manna::framework::Log::Warning(fmt::format(
        "Can not preload asset from '{0}' with error message '{1}'.", assetName, errormessage));
    MarkFinished(assetName);
}

// Relies on the callback reporting the same string that was requested as the address.
void ProcedurePreload::MarkFinished(const std::string& assetName) {
    for (auto& [address, done] : _loadedFlag)
        if (address == assetName)
            done = true;
}

void ProcedurePreload::OnUpdate(ProcedureOwner& procedureOwner, float elapseSeconds,
                                float realElapseSeconds) {
    ProcedureBase::OnUpdate(procedureOwner, elapseSeconds, realElapseSeconds);
    const size_t n = _loadedFlag.size();
    const size_t total = n >= 1 ? n : 1;
    size_t done = 0;
    if (n == 0) {
        done = 1;
    } else {
        while (done < n && _loadedFlag[done].second)
            ++done;
    }
    // The work on the worker pool too: what it prepares is ready before the game starts.
    if (done >= total && (!_work || *_work <= 0))
        ChangeState<ProcedureLoadAssembly>(procedureOwner);
}

}  // namespace GameMain::Procedure

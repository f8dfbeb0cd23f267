#pragma once
// Loads every asset tagged "PRELOAD" in the active manifest, all at once, so
// the resource module's cache holds them before the game logic starts; hands
// over to ProcedureLoadAssembly at the first update at which no load is
// pending, whether the loads succeeded or not. Editor simulation preloads
// nothing.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "boot/ProcedureBase.h"
#include "platform/assets/module/ResourceModule.h"

namespace GameMain::Procedure {

class ProcedurePreload : public ProcedureBase {
public:
    static constexpr const char* kPreloadTag = "PRELOAD";

    bool UseNativeDialog() const override { return true; }

    void OnInit(ProcedureOwner& procedureOwner) override;
    void OnEnter(ProcedureOwner& procedureOwner) override;
    void OnUpdate(ProcedureOwner& procedureOwner, float elapseSeconds,
                  float realElapseSeconds) override;

    // Requests in the order they were made: address and whether it finished.
    const std::vector<std::pair<std::string, bool>>& loadedFlag() const { return _loadedFlag; }

private:
    void LoadAllConfig();
    void PreLoad(const std::string& location);
    void OnPreLoadAssetSuccess(const std::string& assetName, manna::assets::AssetPtr asset,
                               float duration, const std::any& userdata);
    void OnPreLoadAssetFailure(const std::string& assetName, manna::assets::OperationStatus status,
                               const std::string& errormessage, const std::any& userdata);
    void MarkFinished(const std::string& assetName);

    // Insertion-ordered: the completion rule counts leading finished entries.
    std::vector<std::pair<std::string, bool>> _loadedFlag;
    manna::assets::LoadAssetCallbacks m_PreLoadAssetCallbacks;
    std::shared_ptr<int> _work;  // jobs of PreloadWork not done yet
};

}  // namespace GameMain::Procedure

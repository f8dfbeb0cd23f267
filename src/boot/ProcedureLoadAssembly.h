#pragma once
// Code loading: loads the supplementary metadata (in parallel) and the
// game-logic modules (one after the other) named by the settings, finds the
// main module, and at the first update at which both are done enters
// ProcedureStartGame and creates the scene object "GameMgr" with the main
// module's component "GameMgr", the game logic's entry. In editor simulation
// the modules are linked in and only looked up.
//
// Settings, section "code":
//   logicAssemblies     module file names in load order (each ends in ".dll");
//                       each is also the asset address of its bytes
//   metadataAssemblies  asset addresses of the supplementary metadata blobs
//   mainLogicAssembly   file name of the main module ("GameLogic.dll")

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "boot/ProcedureBase.h"
#include "platform/assets/module/Asset.h"
#include "platform/code/Assembly.h"
#include "platform/tasks/Task.h"

namespace GameMain::Procedure {

class ProcedureLoadAssembly : public ProcedureBase {
public:
    bool UseNativeDialog() const override { return true; }

    void OnEnter(ProcedureOwner& procedureOwner) override;
    void OnUpdate(ProcedureOwner& procedureOwner, float elapseSeconds,
                  float realElapseSeconds) override;

    const manna::code::Assembly* mainLogicAssembly() const { return m_MainLogicAssembly; }
    const std::vector<const manna::code::Assembly*>& hotfixAssemblys() const {
        return m_HotfixAssemblys;
    }

private:
    manna::tasks::Task<void> LoadAssembly();
    void LoadAssetSuccess(const manna::assets::AssetPtr& textAsset);
    void LoadMetadataForAOTAssembly();
    void LoadMetadataAssetSuccess(const manna::assets::AssetPtr& textAsset);
    const manna::code::Assembly* GetMainLogicAssembly();
    void AllAssemblyLoadComplete();

    int32_t m_LoadAssetCount = 0;
    int32_t m_LoadMetadataAssetCount = 0;
    bool m_LoadAssemblyComplete = false;
    bool m_LoadMetadataAssemblyComplete = false;
    bool m_LoadAssemblyWait = false;
    std::shared_ptr<int> _work;  // jobs of PreloadWork not done yet
    bool m_LoadMetadataAssemblyWait = false;
    const manna::code::Assembly* m_MainLogicAssembly = nullptr;
    std::vector<const manna::code::Assembly*> m_HotfixAssemblys;
    ProcedureOwner* m_procedureOwner = nullptr;
};

}  // namespace GameMain::Procedure

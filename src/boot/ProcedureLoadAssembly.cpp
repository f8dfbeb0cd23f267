#include "boot/ProcedureLoadAssembly.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <exception>

#include "boot/LaunchWatch.h"
#include "boot/ProcedureStartGame.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/code/CodeLoader.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Log.h"
#include "platform/framework/PreloadWork.h"
#include "platform/framework/Settings.h"

namespace GameMain::Procedure {

namespace {

using manna::framework::Log;

// Looked up as a type in the main module. The hint text below spells the same name out by hand, so
// the two must change together.
constexpr const char* kEntryTypeName = "GameMgr";

std::vector<std::string> LogicAssemblies() {
    return manna::framework::Settings::Current().GetStringList("code.logicAssemblies");
}
std::vector<std::string> MetadataAssemblies() {
    return manna::framework::Settings::Current().GetStringList("code.metadataAssemblies");
}
std::string MainLogicAssemblyName() {
    return manna::framework::Settings::Current().GetString("code.mainLogicAssembly", "");
}

// What was looked for, and the settings that say so: the line a team reads
// after "Main logic assembly missing.".
std::string MissingMainAssemblyHint() {
    const std::string main = MainLogicAssemblyName();
    const auto list = LogicAssemblies();
    // The outer quotes come from the format string and the inner ones from the separator: A.dll
    // and B.dll become 'A.dll', 'B.dll'.
    const std::string listed = list.empty() ? "none" : fmt::format("'{}'", fmt::join(list, "', '"));
    if (main.empty())
        return "No main module is named: set code.mainLogicAssembly to the file name of the module "
               "whose \"GameMgr\" starts the game (such as 'GameLogic.dll'), one of "
               "code.logicAssemblies (" +
               listed + ")";
    if (std::find(list.begin(), list.end(), main) == list.end())
        return "The main module '" + main +
               "' (code.mainLogicAssembly) is not in "
               "code.logicAssemblies (" +
               listed + "), so it is never loaded";
    return "The main module '" + main + "' (code.mainLogicAssembly) is in code.logicAssemblies (" +
           listed + ") but did not load: see the lines above";
}

// Why an asset's bytes may not reach a native loader, and how to pack it.
constexpr const char* kUncheckedBytes =
    "the manifest holds no SHA-256 of it, so its bytes cannot be checked where they are "
    "loaded; pack it again with this version of `manna pack` (which hashes every module and "
    "metadata blob), or give it \"kind\": \"bytes\" in package.json";

}  // namespace

void ProcedureLoadAssembly::OnEnter(ProcedureOwner& procedureOwner) {
    _work = manna::framework::PreloadWork::StartOnce();
    ProcedureBase::OnEnter(procedureOwner);
    Log::Debug(std::string(manna::code::CodeLoader::Name()) + " ProcedureLoadAssembly OnEnter");
    m_procedureOwner = &procedureOwner;
    // The attempt of this launch is written on a worker meanwhile, and
    // awaited right before the module's code first runs.
    if (auto* resources = manna::assets::ResourceModule::Current())
        resources->BeginLaunch();
    manna::engine::Engine::Require().scheduler().Spawn(LoadAssembly(),
                                                       "ProcedureLoadAssembly.LoadAssembly");
}

manna::tasks::Task<void> ProcedureLoadAssembly::LoadAssembly() {
    m_LoadAssemblyComplete = false;
    m_HotfixAssemblys.clear();
    m_LoadMetadataAssemblyComplete = false;
    // Sends the metadata requests without awaiting them, so they can overlap with the module loads
    // below.
    LoadMetadataForAOTAssembly();
    auto& resources = Resources();
    if (resources.playMode() == manna::assets::PlayMode::EditorSimulateMode) {
        // Nothing is requested on this path, so the pending count is untouched and the check at
        // the end completes the strand.
        m_MainLogicAssembly = GetMainLogicAssembly();
    } else {
        for (const auto& name : LogicAssemblies()) {
            Log::Debug("LoadAsset: [ " + name + " ]");
            // Raised before the wait and lowered first thing in LoadAssetSuccess. As each load is
            // awaited before the next begins, modules reach the loader in the order of the
            // settings.
            m_LoadAssetCount += 1;
            const manna::assets::AssetPtr asset =
                co_await resources.LoadAssetAsync(name, manna::assets::AssetType::TextAsset, "");
            LoadAssetSuccess(asset);
        }
        m_LoadAssemblyWait = true;
    }
    // On a first entry with two modules the count runs 1, 0, 1, 0 while the wait flag is still
    // unset, so it is this check that completes the strand. It also covers an empty module list.
    if (m_LoadAssetCount == 0)
        m_LoadAssemblyComplete = true;
}

void ProcedureLoadAssembly::LoadAssetSuccess(const manna::assets::AssetPtr& textAsset) {
    m_LoadAssetCount -= 1;
    if (!textAsset) {
        Log::Warning("Load Assembly failed.");
        return;
    }
    Log::Debug("LoadAssetSuccess, assetName: [ " + textAsset->name() + " ]");
    manna::boot::LaunchWatch::BeforeGameLogic();
    try {
        const manna::code::VerifiedBytes* verified = textAsset->verified();
        if (!verified)
            throw manna::code::CodeLoadError("Failed to load module '" + textAsset->name() +
                                             "': " + kUncheckedBytes);
        const auto& assembly = manna::code::CodeLoader::LoadAssembly(*verified);
        if (textAsset->name() == MainLogicAssemblyName())
            m_MainLogicAssembly = &assembly;
        m_HotfixAssemblys.push_back(&assembly);
        Log::Debug("Assembly [ " + assembly.GetName() + " ] loaded");
    } catch (const std::exception& e) {
        Log::Fatal(e.what());
        m_LoadAssemblyComplete = m_LoadAssemblyWait && m_LoadAssetCount == 0;
        throw;
    }
    m_LoadAssemblyComplete = m_LoadAssemblyWait && m_LoadAssetCount == 0;
    Resources().UnloadAsset(textAsset);
}

void ProcedureLoadAssembly::LoadMetadataForAOTAssembly() {
    const auto names = MetadataAssemblies();
    if (names.empty()) {
        m_LoadMetadataAssemblyComplete = true;
        return;
    }
    auto& resources = Resources();
    for (const auto& name : names) {
        Log::Debug("LoadMetadataAsset: [ " + name + " ]");
        // Raised before the request, because the callback may run inside the call and lower the
        // count at once. The callback captures this, so the procedure must outlive its pending
        // loads.
        m_LoadMetadataAssetCount += 1;
        resources.LoadAssetAsync(
            name, [this](manna::assets::AssetPtr asset) { LoadMetadataAssetSuccess(asset); },
            manna::assets::AssetType::TextAsset, "");
    }
    // Until this is set, a count of zero proves nothing: two blobs that finish inside their calls
    // take it through 1, 0, 1, 0, and the first zero comes before the second request.
    m_LoadMetadataAssemblyWait = true;
    // Loads that completed inside the calls above found the wait flag unset.
    if (m_LoadMetadataAssetCount == 0)
        m_LoadMetadataAssemblyComplete = true;
}

void ProcedureLoadAssembly::LoadMetadataAssetSuccess(const manna::assets::AssetPtr& textAsset) {
    m_LoadMetadataAssetCount -= 1;
    if (!textAsset) {
        Log::Debug("LoadMetadataAssetSuccess:Load Metadata failed.");
        // A metadata blob that cannot be loaded counts as handled, so the boot
        // still reaches the game start; metadata only supplements the
        // ahead-of-time modules.
        m_LoadMetadataAssemblyComplete =
            m_LoadMetadataAssemblyWait && m_LoadMetadataAssetCount == 0;
        return;
    }
    Log::Debug("LoadMetadataAssetSuccess, assetName: [ " + textAsset->name() + " ]");
    const auto mode = manna::code::MetadataMode::SuperSet;
    const manna::code::VerifiedBytes* verified = textAsset->verified();
    if (!verified) {
        // Like a blob that cannot be loaded: refused, and counted as handled.
        Log::Error("Failed to load metadata '" + textAsset->name() + "': " + kUncheckedBytes);
        m_LoadMetadataAssemblyComplete =
            m_LoadMetadataAssemblyWait && m_LoadMetadataAssetCount == 0;
        Resources().UnloadAsset(textAsset);
        return;
    }
    try {
        const auto result = manna::code::CodeLoader::LoadMetadataForAOTAssembly(*verified, mode);
        Log::Warning(fmt::format("LoadMetadataForAOTAssembly:{0}. mode:{1} ret:{2}",
                                 textAsset->name(), manna::code::ToString(mode),
                                 manna::code::ToString(result)));
    } catch (const std::exception& e) {
        Log::Fatal(e.what());
        m_LoadMetadataAssemblyComplete =
            m_LoadMetadataAssemblyWait && m_LoadMetadataAssetCount == 0;
        throw;
    }
    m_LoadMetadataAssemblyComplete = m_LoadMetadataAssemblyWait && m_LoadMetadataAssetCount == 0;
    Resources().UnloadAsset(textAsset);
}

// Matches assemblies already present by adding ".dll" to their names, so GameLogic is compared as
// "GameLogic.dll". The list follows the loader's order, not that of the settings. The scan stops
// early once the main module and as many matches as configured names are found; without a main
// module it runs to the end and returns null.
const manna::code::Assembly* ProcedureLoadAssembly::GetMainLogicAssembly() {
    m_HotfixAssemblys.clear();
    const auto names = LogicAssemblies();
    const std::string mainName = MainLogicAssemblyName();
    const manna::code::Assembly* main = nullptr;
    for (const auto* assembly : manna::code::CodeLoader::GetAssemblies()) {
        const std::string fileName = assembly->GetName() + ".dll";
        if (fileName == mainName)
            main = assembly;
        for (const auto& name : names)
            if (name == fileName)
                m_HotfixAssemblys.push_back(assembly);
        if (main && m_HotfixAssemblys.size() == names.size())
            break;
    }
    return main;
}

void ProcedureLoadAssembly::OnUpdate(ProcedureOwner& procedureOwner, float elapseSeconds,
                                     float realElapseSeconds) {
    ProcedureBase::OnUpdate(procedureOwner, elapseSeconds, realElapseSeconds);
    // What the game's first frame needs prepared is ready before it starts.
    if (m_LoadAssemblyComplete && m_LoadMetadataAssemblyComplete && (!_work || *_work <= 0))
        AllAssemblyLoadComplete();
}

void ProcedureLoadAssembly::AllAssemblyLoadComplete() {
    // Requested before the checks, so the boot moves on even when the main module or its entry
    // type is missing; those cases are only logged.
    ChangeState<ProcedureStartGame>(*m_procedureOwner);
    if (!m_MainLogicAssembly) {
        Log::Fatal("Main logic assembly missing.");
        Log::Error(MissingMainAssemblyHint());
        return;
    }
    const auto type = m_MainLogicAssembly->GetType(kEntryTypeName);
    auto* gameMgr = manna::engine::Engine::Require().CreateObject("GameMgr");
    // The type is tested first, so Create is not called without one. A component that AddComponent
    // turns down gives the same message as a missing type.
    if (!type || !gameMgr->AddComponent(type->Create()))
        Log::Error(
            fmt::format("Cannot add a component of type '{}': assembly '{}' has no such type",
                        kEntryTypeName, m_MainLogicAssembly->GetName()));
}

}  // namespace GameMain::Procedure

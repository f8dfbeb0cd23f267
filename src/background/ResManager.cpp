#include "background/ResManager.h"

#include <iostream>
#include <memory>

#include "platform/assets/module/ResourceModule.h"
#include "platform/skeleton/SkeletonAnimation.h"
#include "platform/ui/DynamicFont.h"

namespace Main::Manager {

using manna::assets::AssetPtr;
using manna::assets::AssetType;
using manna::assets::ResourceModule;
using manna::engine::Engine;

void ResManager::LogError(const std::string& message) {
    Engine::Require().log().Write(manna::engine::LogType::Error, message);
}

void ResManager::LogPlain(const std::string& message) {
    Engine::Require().log().Write(manna::engine::LogType::Log, message);
}

// The loader is built on the first call and shared by later ones. A file that cannot be loaded is
// reported to the package code as nullopt, after LoadRes has logged it.
const manna::ui::PackageLoader& ResManager::Loader() {
    static const manna::ui::PackageLoader loader =
        [](const std::string& name, const std::string&, manna::ui::PackageFileType,
           manna::ui::DestroyMethod& destroyMethod) -> std::optional<manna::ui::PackageFile> {
        destroyMethod = manna::ui::DestroyMethod::Custom;
        auto asset = LoadRes(name, AssetType::Object);
        if (!asset)
            return std::nullopt;
        return manna::ui::PackageFile{asset->text(), asset};
    };
    return loader;
}

manna::ui::Package* ResManager::AddUiPackage(const std::string& pkgName) {
    // Reuses a package that is already registered, so repeated requests do not add it again.
    if (auto* package = manna::ui::Package::GetByName(pkgName))
        return package;
    return manna::ui::Package::AddPackage(pkgName, Loader());
}

void ResManager::LoadPkgDepth(const std::string& tPkgName) {
    for (const auto& name : _nameList)
        if (name == tPkgName)
            return;
    // Recorded before loading, so a cycle of dependencies ends.
    _nameList.push_back(tPkgName);
    auto* package = AddUiPackage(tPkgName);
    if (!package)
        return;
    // Held in a local copy, so packages added by the recursion cannot disturb the loop. If A and B
    // depend on each other, A loads B, and B's request for A returns at the name check.
    const auto dependencies = package->dependencies();
    for (const auto& entry : dependencies)
        if (auto it = entry.find("name"); it != entry.end())
            LoadPkgDepth(it->second);
}

AssetPtr ResManager::LoadRes(const std::string& resName, AssetType type) {
    AssetPtr asset;
    // The match is case-sensitive and may be anywhere in the name. "AttX_data" is looked up as
    // UiFolder/AttX/AttX_data; a name without an underscore serves whole as its own folder.
    if (resName.find("Att") != std::string::npos) {
        const std::string folder = resName.substr(0, resName.find('_'));
        asset = ResourceModule::LoadBuiltinResource(Engine::Require(),
                                                    UiFolder + "/" + folder + "/" + resName, type);
    } else if (auto* module = ResourceModule::Current()) {
        // An exception ends here as a log entry and a null asset, so it does not reach the caller.
        try {
            asset = module->LoadAssetSync(resName, type);
        } catch (const std::exception& e) {
            LogError("Failed to load resource: " + resName);
            std::cout << e.what() << std::endl;
        }
    }
    if (asset)
        return asset;
    LogError("Failed to load resource: " + resName);
    return nullptr;
}

manna::engine::SceneObject* ResManager::LoadSceneObject(const std::string& resName) {
    manna::skeleton::RegisterSkeletonComponents();
    auto* module = ResourceModule::Current();
    auto* object = module ? module->InstantiateAsset(resName, nullptr) : nullptr;
    if (!object)
        LogError("Failed to load resource: " + resName);
    return object;
}

AssetPtr ResManager::LoadFont(const std::string& resName) {
    AssetPtr font;
    // Only these two exact names are built in. Unlike in LoadRes, an exception from the module
    // passes on to the caller.
    if (resName == "CALIBRI" || resName == "CALIBRIB") {
        font = ResourceModule::LoadBuiltinResource(Engine::Require(), UiFolder + "/Font/" + resName,
                                                   AssetType::Font);
    } else if (auto* module = ResourceModule::Current()) {
        font = module->LoadAssetSync(resName, AssetType::Font);
    }
    if (!font)
        LogError("Failed to load resource: " + resName);
    return font;
}

void ResManager::RegisterFont(const std::string& address) {
    auto font = LoadRes(address, AssetType::Font);
    if (!font)
        return;
    // The font is registered under the asset's own name, which need not equal the address it was
    // loaded from.
    manna::ui::FontRegistry::RegisterFont(
        std::make_shared<manna::ui::DynamicFont>(font->name(), font));
}

void ResManager::UnloadAsset(const AssetPtr& asset) {
    // Without a current module the call does nothing.
    if (auto* module = ResourceModule::Current())
        module->UnloadAsset(asset);
}

}  // namespace Main::Manager

#pragma once
// The game logic's one-stop loader: UI packages with everything they depend
// on, assets by address, scene-object templates, fonts and JSON data files.
// The UI package "Att" and the fonts "CALIBRI" and "CALIBRIB" ship in the
// built-in resources (under the UI folder); everything else comes from the
// resource module. Loads are synchronous. A missing asset writes the error
// line "Failed to load resource: <name>". Main thread only.

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/assets/module/Asset.h"
#include "platform/core/JsonDepth.h"
#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"
#include "platform/ui/Package.h"

namespace Main::Manager {

class ResManager {
public:
    ResManager() = delete;
    // The built-in resources' UI folder, shared with the background panel.
    static inline const std::string UiFolder = "UI";

    // The registered package of that name, registering it first when needed.
    static manna::ui::Package* AddUiPackage(const std::string& pkgName);
    // What AddUiPackage reads a package's files with (sync loads of the
    // game's resources, so any thread may call it).
    static const manna::ui::PackageLoader& Loader();
    // Registers the package and, depth first, every package it depends on;
    // each name is handled once per run.
    static void LoadPkgDepth(const std::string& tPkgName);
    // One asset; null when it cannot be loaded.
    static manna::assets::AssetPtr LoadRes(
        const std::string& resName,
        manna::assets::AssetType type = manna::assets::AssetType::Object);
    // A new instance of the template at that address; null when there is none.
    static manna::engine::SceneObject* LoadSceneObject(const std::string& resName);
    static manna::assets::AssetPtr LoadFont(const std::string& resName);
    // Loads a font and registers it with the UI under the font asset's name.
    static void RegisterFont(const std::string& address);
    // Parses a JSON text asset into a T (from_json); T's default when the
    // file is missing. A malformed text throws the JSON reader's error.
    template <typename T = nlohmann::ordered_json>
    static T LoadJosn(const std::string& fileName);
    static void UnloadAsset(const manna::assets::AssetPtr& asset);
    static void UnLoadSceneObject(manna::engine::SceneObject* obj) {}

    // The names LoadPkgDepth has handled, in order.
    static const std::vector<std::string>& nameList() { return _nameList; }

private:
    static void LogError(const std::string& message);
    static void LogPlain(const std::string& message);

    static inline std::vector<std::string> _nameList;
};

template <typename T>
T ResManager::LoadJosn(const std::string& fileName) {
    auto asset = LoadRes(fileName, manna::assets::AssetType::TextAsset);
    if (!asset) {
        LogPlain("Not Found Json File:" + fileName);
        return T{};
    }
    if (auto deep = manna::core::CheckJsonDepth(asset->text())) {
        LogPlain("Failed to read json file '" + fileName + "': " + *deep);
        UnloadAsset(asset);
        return T{};
    }
    T value = nlohmann::json::parse(asset->text()).template get<T>();
    UnloadAsset(asset);
    return value;
}

}  // namespace Main::Manager

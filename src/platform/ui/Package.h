#pragma once
// UI packages: named sets of component definitions read from a description
// file, with the packages they depend on and their resource files. Files are
// read through a loader callback; the built-in form reads them from the
// engine's built-in resources. Packages stay registered until removed by
// name. Main thread only. The description format: src/platform/ui/README.md.
//
// For a package added under the path P (a name, or a folder path ending in
// the package's name, such as "UI/GameBg/GameBg"), the loader is asked for the
// description P + "_desc" with extension ".json", then for each resource file
// F the description lists, as the folder of P + F.
// A description that is missing or malformed adds nothing: the error line
// "Failed to add UI package '<P>': <why>" goes to the engine's log.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/UiComponent.h"

namespace manna::ui {

// Who destroys a file the loader handed over.
enum class DestroyMethod : int32_t {
    Destroy = 0,
    Unload = 1,
    None = 2,
    ReleaseResource = 3,
    Custom = 4
};
std::string ToString(DestroyMethod method);

// What the toolkit asks a file as.
enum class PackageFileType : int32_t {
    Description = 0,
    Texture = 1,
    Sound = 2,
    Font = 3,
    Data = 4
};
std::string ToString(PackageFileType type);

// One file handed over by a loader: its bytes, and the object that owns them
// (kept while the package holds the file).
struct PackageFile {
    std::string_view bytes;
    std::shared_ptr<const void> owner;
};

// Loads one file of a package; none when it cannot. Sets destroyMethod to
// say who destroys the file (Custom: the owner, never the toolkit).
using PackageLoader =
    std::function<std::optional<PackageFile>(const std::string& name, const std::string& extension,
                                             PackageFileType type, DestroyMethod& destroyMethod)>;

class Package {
public:
    static constexpr std::string_view kDescriptionSuffix = "_desc";
    static constexpr std::string_view kDescriptionExtension = ".json";

    // Adds the package at a built-in resources path; the same path or package
    // name again gives the package already added. Null on failure.
    static Package* AddPackage(const std::string& assetPath);
    // Adds the package through a loader. Null on failure.
    static Package* AddPackage(const std::string& assetPath, PackageLoader loader);
    // Reads a package without adding it, on any thread on which the loader
    // may be called (the description parsed, the resource files loaded), so
    // that adding it later costs the main thread nothing more. Null, with
    // error set, on failure.
    static std::unique_ptr<Package> Prepare(const std::string& assetPath, PackageLoader loader,
                                            std::string& error);
    // Adds a package that Prepare read; a package already added under the
    // same path or name wins (and is returned). Main thread.
    static Package* Add(std::unique_ptr<Package> package);
    static Package* GetByName(const std::string& name);
    static std::vector<Package*> GetPackages();
    static void RemovePackage(const std::string& name);
    static void RemoveAllPackages();
    // A new node of a component of a registered package; null (and an error
    // line) when there is no such package or component.
    static UiObjectPtr CreateObject(const std::string& packageName,
                                    const std::string& resourceName);

    UiObjectPtr CreateObject(const std::string& resourceName);

    const std::string& name() const { return name_; }
    const std::string& assetPath() const { return assetPath_; }
    // Each entry a key-value table; "name" holds the package depended on.
    const std::vector<std::map<std::string, std::string>>& dependencies() const {
        return dependencies_;
    }
    std::vector<std::string> componentNames() const;
    bool HasComponent(const std::string& name) const { return components_.count(name) != 0; }

    struct LoadedFile {
        std::string name;
        PackageFileType type;
        DestroyMethod destroyMethod;
        PackageFile file;
    };
    // Resource files while loaded.
    const std::vector<LoadedFile>& resourceFiles() const { return files_; }
    bool assetsLoaded() const { return assetsLoaded_; }
    // Lets go of the resource files; the package stays registered.
    void UnloadAssets();
    // Loads the resource files again after UnloadAssets.
    void ReloadAssets();
    // A resource file's bytes, while loaded; empty otherwise.
    std::string_view ResourceBytes(const std::string& fileName) const;

private:
    Package() = default;
    static std::unique_ptr<Package> Read(const std::string& assetPath, PackageLoader loader,
                                         std::string& error);
    bool ReadDescription(const nlohmann::json& description, std::string& error);
    void LoadResources();
    UiObjectPtr Build(const std::string& resourceName, int depth);
    UiObjectPtr BuildChild(const nlohmann::json& desc, int depth);
    void Fill(UiComponent& node, const nlohmann::json& definition, int depth);

    std::string name_;
    std::string assetPath_;
    std::string folder_;  // assetPath_ up to and with its last "/"
    PackageLoader loader_;
    std::vector<std::map<std::string, std::string>> dependencies_;
    std::map<std::string, nlohmann::json> components_;
    struct ResourceEntry {
        std::string file, extension;
        PackageFileType type;
    };
    std::vector<ResourceEntry> resources_;
    std::vector<LoadedFile> files_;
    bool assetsLoaded_ = false;
    PackageFile description_;
};

// The loader of built-in resources: reads the engine's resourcesFolder + "/"
// + name + extension. Refuses paths that would leave the folder.
std::optional<PackageFile> LoadBuiltinPackageFile(const std::string& name,
                                                  const std::string& extension,
                                                  PackageFileType type,
                                                  DestroyMethod& destroyMethod);

}  // namespace manna::ui

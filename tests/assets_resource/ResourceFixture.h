#pragma once
// A signed sample package made by the packer, the engine stepped by hand, and
// a loopback package server: what every resource-module test starts from.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/assets/PackageServer.h"
#include "platform/assets/Packer.h"
#include "platform/assets/ResourceModule.h"
#include "platform/assets/Signature.h"
#include "platform/engine/Engine.h"
#include "support/TempDir.h"

namespace manna::testing {

class ResourceFixture {
public:
    static constexpr const char* kPackage = "DefaultPackage";

    ResourceFixture();
    ~ResourceFixture();

    // The content folder: Code/GameLogic.dll (bytes), Config/levels.json and
    // Config/quiz.json (text, PRELOAD), Scenes/Box.scene (a template).
    std::filesystem::path Content() const { return temp.path() / "content"; }
    // Packs the content as a version into <temp>/server (served) or another root.
    assets::PackResult PackVersion(const std::string& version,
                                   const std::filesystem::path& root = {});
    std::filesystem::path ServerRoot() const { return temp.path() / "server"; }
    std::filesystem::path PackageFolder() const { return ServerRoot() / kPackage; }
    std::filesystem::path CacheFolder() const { return temp.path() / "cache"; }
    // Starts the package server over ServerRoot(); returns its base URL.
    std::string Serve();

    assets::ResourceModuleParams Params(assets::PlayMode mode) const;
    assets::ResourceModule& Make(assets::PlayMode mode);
    assets::ResourceModule& Make(assets::ResourceModuleParams params);
    // Frees the module (waits for its worker jobs).
    void Drop() { module.reset(); }

    // Steps frames until pred holds; false after the wall-clock limit.
    bool StepUntil(const std::function<bool()>& pred, double seconds = 15);
    // Initialises the default package and requires success.
    void InitOrFail();

    TempDir temp;
    assets::PrivateKey key = assets::PrivateKey::Generate();
    engine::Engine engine;
    std::unique_ptr<assets::PackageServer> server;
    std::unique_ptr<assets::ResourceModule> module;
};

// The outcome of one load through the callback pair.
struct LoadOutcome {
    bool done = false;
    std::string assetName;
    assets::AssetPtr asset;  // success
    float duration = -1;
    assets::OperationStatus status = assets::OperationStatus::None;  // failure
    std::string error;
    int32_t calls = 0;
};
LoadOutcome LoadWithCallbacks(ResourceFixture& f, const std::string& address,
                              assets::AssetType type = assets::AssetType::Object);

// Reads a whole file; flips one byte of it in place.
std::string ReadFile(const std::filesystem::path& file);
void FlipByte(const std::filesystem::path& file, size_t offset);

}  // namespace manna::testing

#pragma once
// The boot from package initialisation to game start, against real parts: a
// sample package made by the packer (with the sample game-logic module built
// by the project), a loopback server that can misbehave, the resource module,
// and the engine stepped by hand. Each test boots once or twice.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/module/ResourceModule.h"
#include "platform/assets/tools/Packer.h"
#include "platform/assets/trust/Signature.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Log.h"
#include "platform/framework/ProcedureFsm.h"
#include "support/FaultServer.h"
#include "support/TempDir.h"

namespace manna::testing {

class Pipeline {
public:
    static constexpr const char* kPackage = "DefaultPackage";

    Pipeline();
    ~Pipeline();

    // --- the package ---
    // Content: Code/GameLogic.dll (the sample module), Code/GameMain.dll.meta,
    // Config/a.json, Config/b.json, Config/game.json (PRELOAD, one bundle each:
    // config_a, config_b, config), Data/verses.txt. Write more before packing.
    std::filesystem::path Content() const { return temp.path() / "content"; }
    void WriteContent(const std::string& relative, const std::string& bytes) const;
    assets::PackResult PackVersion(const std::string& version);
    std::filesystem::path ServerRoot() const { return temp.path() / "server"; }
    std::filesystem::path CacheFolder() const { return temp.path() / "cache"; }
    // Serves every file of ServerRoot()/<package> at "/<package>/<file>".
    void ServePackage();
    std::string FilePath(const std::string& file) const {
        return std::string("/") + kPackage + "/" + file;
    }
    void ServeUpdateData(const std::string& body) { server.Serve("/update-data", body); }
    // Bytes of the bundle holding the asset at address, in the last packed manifest.
    std::string BundleFileOf(const std::string& address) const;

    // --- the boot ---
    // The settings of the next Boot; tests edit them first.
    nlohmann::json settings;
    void SetPlayMode(assets::PlayMode mode);
    // Builds engine, resource module and procedure machine, entering
    // ProcedureInitPackage on the first frame.
    void Boot(engine::RuntimePlatform platform = engine::RuntimePlatform::Android);
    // Ends the current boot (a second Boot starts fresh over the same cache).
    void Shutdown();

    // Steps 0.02 s frames until pred holds; false after the wall-clock limit.
    bool StepUntil(const std::function<bool()>& pred, double seconds = 15);
    bool ReachProcedure(const std::string& shortName, double seconds = 15);
    // Steps `frames` frames (letting real I/O land between them).
    void StepFrames(int frames);
    std::string Current() const;            // short name of the current procedure
    std::vector<std::string> Path() const;  // short names of every procedure entered

    // --- what happened ---
    struct Line {
        framework::LogLevel level;
        std::string text;
    };
    std::vector<Line> lines;
    std::vector<std::string> unhandled;  // "<flow>: <error>"
    bool Logged(framework::LogLevel level, const std::string& text) const;
    int CountLines(const std::string& text) const;
    // Lines that contain part, at any level.
    std::vector<Line> Containing(const std::string& part) const;
    bool GameMgrRunning() const;

    TempDir temp;
    assets::PrivateKey key = assets::PrivateKey::Generate();
    FaultServer server;
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<assets::ResourceModule> resources;
    framework::ProcedureFsm* fsm = nullptr;
    std::vector<std::string> procedureNames;
    assets::PackResult lastPack;
};

std::string ReadBytes(const std::filesystem::path& file);

}  // namespace manna::testing

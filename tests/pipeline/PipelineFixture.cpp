#include "pipeline/PipelineFixture.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "boot/BootProcedures.h"
#include "platform/assets/format/Manifest.h"
#include "platform/framework/HttpClient.h"
#include "platform/framework/Settings.h"
#include "support/Files.h"

namespace manna::testing {

namespace fs = std::filesystem;

namespace {

// Tests use short procedure names; Boot prepends this prefix, while Current and Path strip it
// again.
constexpr const char* kPrefix = "GameMain.Procedure.";

// Each PRELOAD file has a bundle of its own, so a test can make one preload fail while the other
// two succeed. With "code" and "data" that makes the five files a fresh host-mode boot downloads.
const char* kPackageJson = R"({
  "bundles": [
    {"name": "code", "include": ["Code/*"], "kind": "bytes", "address": "name"},
    {"name": "config_a", "include": ["Config/a.json"], "tags": ["PRELOAD"]},
    {"name": "config_b", "include": ["Config/b.json"], "tags": ["PRELOAD"]},
    {"name": "config", "include": ["Config/game.json"], "tags": ["PRELOAD"]},
    {"name": "data", "include": ["Data/*"]}
  ]
})";

}  // namespace

std::string ReadBytes(const fs::path& file) {
    return ReadFile(file);
}

Pipeline::Pipeline() {
    WriteContent("package.json", kPackageJson);
    WriteContent("Code/GameLogic.dll", ReadBytes(SAMPLE_MODULE));
    WriteContent("Code/GameMain.dll.meta", "MANNA-AOT-METADATA 1\nassembly: GameMain.dll\n");
    WriteContent("Config/a.json", R"({"a": 1})");
    WriteContent("Config/b.json", R"({"b": 2})");
    WriteContent("Config/game.json", R"({"title": "Manna"})");
    WriteContent("Data/verses.txt", "In the beginning.\n");
    ServeUpdateData(R"({"UpdateType": 1, "UpdateStyle": 1, "UpdateNotice": 2})");

    // These defaults describe a host-mode boot. Both server URLs point at the same loopback
    // server, and the built-in folder is the packer's output, so an offline boot needs PackVersion
    // but not ServePackage. Changes must be made before Boot, which hands the settings over.
    settings = {
        {"resource",
         {{"playMode", 2},
          {"packageName", kPackage},
          {"hostServerURL", server.url()},
          {"fallbackHostServerURL", server.url()},
          {"cacheFolder", CacheFolder().string()},
          {"builtinPackageFolder", ServerRoot().string()},
          {"contentFolder", Content().string()},
          {"publicKey", key.Public().Hex()},
          {"updatableWhilePlaying", false}}},
        {"updateData", {{"enabled", true}, {"url", server.url() + "/update-data"}}},
        {"code",
         {{"logicAssemblies", {"GameLogic.dll"}},
          {"metadataAssemblies", {"GameMain.dll.meta"}},
          {"mainLogicAssembly", "GameLogic.dll"}}},
    };
    procedureNames = {"ProcedureInitPackage",    "ProcedureUpdateVersion",
                      "ProcedureUpdateManifest", "ProcedureCreateDownloader",
                      "ProcedureDownloadFile",   "ProcedureDownloadOver",
                      "ProcedureInitResources",  "ProcedurePreload",
                      "ProcedureLoadAssembly",   "ProcedureStartGame"};
    // The observer captures this, so the destructor has to remove it before the fixture's members
    // go away.
    framework::Log::SetObserver([this](framework::LogLevel level, const std::string& text) {
        lines.push_back({level, text});
    });
}

Pipeline::~Pipeline() {
    Shutdown();
    framework::Log::SetObserver({});
}

void Pipeline::WriteContent(const std::string& relative, const std::string& bytes) const {
    const fs::path file = Content() / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Packs the content as it is now, so WriteContent calls must come first. The result is kept for
// BundleFileOf.
assets::PackResult Pipeline::PackVersion(const std::string& version) {
    assets::PackOptions options;
    options.contentFolder = Content();
    options.package = kPackage;
    options.version = version;
    options.outFolder = ServerRoot();
    lastPack = assets::Pack(options, key);
    return lastPack;
}

// Reads the packer's output at the time of the call: run it after PackVersion, and again after
// repacking.
void Pipeline::ServePackage() {
    for (const auto& entry : fs::directory_iterator(ServerRoot() / kPackage))
        server.Serve(FilePath(entry.path().filename().string()), ReadBytes(entry.path()));
}

// An asset's "bundle" in the manifest is an index into the "bundles" array, whose entry holds the
// file name. An unknown address gives an empty string.
std::string Pipeline::BundleFileOf(const std::string& address) const {
    const auto bytes = ReadBytes(lastPack.packageFolder / lastPack.manifestFile);
    const auto manifest = nlohmann::json::parse(bytes);
    for (const auto& asset : manifest["assets"])
        if (asset["address"] == address)
            return manifest["bundles"][asset["bundle"].get<size_t>()]["file"];
    return {};
}

void Pipeline::SetPlayMode(assets::PlayMode mode) {
    settings["resource"]["playMode"] = static_cast<int32_t>(mode);
}

void Pipeline::Boot(engine::RuntimePlatform platform) {
    // Ends any earlier run first, so a second Boot acts as a restart. The cache folder is left
    // alone, which lets that boot find its earlier downloads.
    Shutdown();
    GameMain::Procedure::RegisterBootProcedures();
    framework::Settings::SetCurrent(framework::Settings(settings, "pipeline-test.json"));
    engine::EngineParams params;
    params.platform = platform;
    engine = std::make_unique<engine::Engine>(params);
    engine->scheduler().SetUnhandledHandler([this](const std::string& flow, std::exception_ptr e) {
        try {
            // Rethrowing is the way to get at the message inside an exception_ptr.
            std::rethrow_exception(e);
        } catch (const std::exception& error) {
            unhandled.push_back(flow + ": " + error.what());
        }
    });
    resources = assets::ResourceModule::CreateFromSettings(framework::Settings::Current(), *engine);
    std::vector<std::string> types;
    for (const auto& name : procedureNames)
        types.push_back(kPrefix + name);
    auto* component = engine->CreateObject("Framework")
                          ->AddComponent<framework::ProcedureComponent>(
                              types, std::string(kPrefix) + "ProcedureInitPackage");
    // Points into a component the engine owns, so it is valid only until Shutdown destroys the
    // engine.
    fsm = &component->fsm();
}

// Does nothing without an engine, so tests, Boot and the destructor can all call it.
void Pipeline::Shutdown() {
    if (!engine)
        return;
    framework::HttpClient::Shared().CancelAll();
    // Let cancelled transfers post their completions before the engine goes.
    engine->Step(0.02f);
    // The resource module was created with a reference to the engine, so it goes first.
    resources.reset();
    engine.reset();
    fsm = nullptr;
}

// The limit is wall-clock time, while each step advances the engine by 0.02 s: a one-second wait
// in scaled time takes about 50 steps at normal speed, not a real second. The predicate is checked
// after a step, so even a condition that already holds costs one frame. The short sleep gives the
// server and transfer threads time to run.
bool Pipeline::StepUntil(const std::function<bool()>& pred, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        engine->Step(0.02f);
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return false;
}

// Looks only between frames, so a procedure entered and left within one step would be missed here;
// Path reads the recorded history instead.
bool Pipeline::ReachProcedure(const std::string& shortName, double seconds) {
    return StepUntil([&] { return Current() == shortName; }, seconds);
}

void Pipeline::StepFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
        engine->Step(0.02f);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

std::string Pipeline::Current() const {
    if (!fsm)
        return {};
    const std::string& name = fsm->CurrentName();
    // rfind with position 0 matches only at the start: "GameMain.Procedure.ProcedurePreload"
    // becomes "ProcedurePreload", and a name without the prefix is returned whole.
    return name.rfind(kPrefix, 0) == 0 ? name.substr(std::string(kPrefix).size()) : name;
}

// Empty after Shutdown, so read it before. Each Boot creates a new component, and the path starts
// afresh with it.
std::vector<std::string> Pipeline::Path() const {
    std::vector<std::string> out;
    if (!fsm)
        return out;
    for (const auto& name : fsm->History())
        out.push_back(name.rfind(kPrefix, 0) == 0 ? name.substr(std::string(kPrefix).size())
                                                  : name);
    return out;
}

// Level and whole text must match exactly; use Containing for lines with variable parts.
bool Pipeline::Logged(framework::LogLevel level, const std::string& text) const {
    for (const auto& line : lines)
        if (line.level == level && line.text == text)
            return true;
    return false;
}

int Pipeline::CountLines(const std::string& text) const {
    int n = 0;
    for (const auto& line : lines)
        n += line.text == text;
    return n;
}

std::vector<Pipeline::Line> Pipeline::Containing(const std::string& part) const {
    std::vector<Line> out;
    for (const auto& line : lines)
        if (line.text.find(part) != std::string::npos)
            out.push_back(line);
    return out;
}

// The object alone is not enough: it must also carry at least one component.
bool Pipeline::GameMgrRunning() const {
    auto* object = engine ? engine->Find("GameMgr") : nullptr;
    return object && !object->components().empty();
}

}  // namespace manna::testing

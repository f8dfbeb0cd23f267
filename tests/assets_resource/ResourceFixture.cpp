/*
 * Builds the world a resource-module test runs in: content written to a temporary folder, packed
 * and signed, optionally served over HTTP, then loaded by a module whose engine is stepped by
 * hand. The packer, the server and the module's parameters share the same folders and key pair, so
 * what one writes the next can find and verify. Tests pack first, serve if the mode needs a host,
 * then make the module and initialise it. Nothing completes unless frames are stepped, so waits go
 * through one polling loop.
 */
#include "assets_resource/ResourceFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace manna::testing {

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the packer reads them.
    std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void FlipByte(const fs::path& file, size_t offset) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    char c = 0;
    f.get(c);
    // Reading moved the position past the byte, so seek back; a file stream also needs a seek
    // between a read and a write.
    f.seekp(static_cast<std::streamoff>(offset));
    // XOR with a non-zero mask always changes the byte, for example 0x45 becomes 0x1f, and a
    // second flip restores it.
    f.put(static_cast<char>(c ^ 0x5a));
}

ResourceFixture::ResourceFixture() {
    WriteFile(Content() / "package.json", R"({
  "bundles": [
    {"name": "code", "include": ["Code/*.dll"], "kind": "bytes"},
    {"name": "config", "include": ["Config/*.json"], "tags": ["PRELOAD"]},
    {"name": "scenes", "include": ["Scenes/*.scene"]}
  ]
})");
    // The literal is split because E is a hex digit and would extend the \x7f escape. The explicit
    // length, 1 + 15 + 3 = 19, keeps the bytes from the embedded NUL onwards.
    WriteFile(Content() / "Code/GameLogic.dll", std::string("\x7f"
                                                            "ELF fake module\0\1\2",
                                                            19));
    WriteFile(Content() / "Config/levels.json", R"({"levels": [1, 2, 3]})");
    WriteFile(Content() / "Config/quiz.json", R"({"questions": 12})");
    WriteFile(Content() / "Scenes/Box.scene", R"({"name": "Box", "children": [{"name": "Lid"}]})");
}

ResourceFixture::~ResourceFixture() {
    // The module goes first, so its worker jobs have ended before the server they may be talking
    // to stops.
    module.reset();
    if (server)
        server->Stop();
}

assets::PackResult ResourceFixture::PackVersion(const std::string& version, const fs::path& root) {
    assets::PackOptions options;
    options.contentFolder = Content();
    options.package = kPackage;
    options.version = version;
    options.outFolder = root.empty() ? ServerRoot() : root;
    return assets::Pack(options, key);
}

std::string ResourceFixture::Serve() {
    assets::PackageServerOptions options;
    options.root = ServerRoot();
    fs::create_directories(options.root);
    server = std::make_unique<assets::PackageServer>(options);
    server->Start();
    return server->BaseUrl();
}

assets::ResourceModuleParams ResourceFixture::Params(assets::PlayMode mode) const {
    assets::ResourceModuleParams p;
    p.playMode = mode;
    p.packageName = kPackage;
    p.contentFolder = Content().string();
    p.builtinPackageFolder = ServerRoot().string();
    p.cacheFolder = CacheFolder().string();
    p.publicKey = key.Public().Hex();
    // The URL is known only once Serve() has run, so call it before Make() for modes that
    // download.
    if (server)
        p.hostServerURL = server->BaseUrl();
    p.downloader.timeoutSeconds = 5;
    return p;
}

assets::ResourceModule& ResourceFixture::Make(assets::PlayMode mode) {
    return Make(Params(mode));
}

assets::ResourceModule& ResourceFixture::Make(assets::ResourceModuleParams params) {
    // Assignment alone would build the new module while the old one still lived, with both on one
    // engine and cache folder. References from an earlier Make() dangle from here.
    module.reset();
    module = std::make_unique<assets::ResourceModule>(std::move(params), engine);
    return *module;
}

bool ResourceFixture::StepUntil(const std::function<bool()>& pred, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        engine.Step(1.0f / 60.0f);
        // Gives worker threads real time to progress; engine time advances 1/60 s per pass
        // regardless, so it can run ahead of the wall clock.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Needs a module from Make(). A failed ASSERT returns from this function only, so the calling test
// carries on.
void ResourceFixture::InitOrFail() {
    auto op = module->InitPackage();
    ASSERT_TRUE(StepUntil([&] { return op.IsDone(); }));
    ASSERT_EQ(op.status(), assets::OperationStatus::Succeeded) << op.error();
}

LoadOutcome LoadWithCallbacks(ResourceFixture& f, const std::string& address,
                              assets::AssetType type) {
    // Shared with both callbacks, so one that arrives after a timeout still writes to live memory.
    auto out = std::make_shared<LoadOutcome>();
    assets::LoadAssetCallbacks callbacks;
    callbacks.success = [out](const std::string& name, assets::AssetPtr asset, float duration,
                              const std::any&) {
        out->done = true;
        ++out->calls;
        out->assetName = name;
        out->asset = std::move(asset);
        out->duration = duration;
    };
    callbacks.failure = [out](const std::string& name, assets::OperationStatus status,
                              const std::string& error, const std::any&) {
        out->done = true;
        ++out->calls;
        out->assetName = name;
        out->status = status;
        out->error = error;
    };
    f.module->LoadAssetAsync(address, type, callbacks);
    EXPECT_FALSE(out->done) << "a load must complete later, never inside the call";
    EXPECT_TRUE(f.StepUntil([&] { return out->done; }))
        << "load of " << address << " never completed";
    // A further frame: exactly one callback, once.
    f.engine.Step(1.0f / 60.0f);
    EXPECT_EQ(out->calls, 1);
    return *out;
}

}  // namespace manna::testing

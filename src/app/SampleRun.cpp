#include "app/SampleRun.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/assets/module/PlayMode.h"
#include "platform/assets/tools/PackageServer.h"
#include "platform/assets/trust/Signature.h"

namespace manna::app {

namespace {

namespace fs = std::filesystem;

// <build>/content, where the build stages and packs the sample: the
// executable is <build>/src/app/manna.
fs::path SampleBuildFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        throw std::runtime_error("cannot find the manna executable's folder");
    return exe.parent_path().parent_path().parent_path() / "content";
}

assets::PlayMode ParseMode(const std::string& name) {
    if (name == "editor")
        return assets::PlayMode::EditorSimulateMode;
    if (name == "offline")
        return assets::PlayMode::OfflinePlayMode;
    if (name == "host")
        return assets::PlayMode::HostPlayMode;
    if (name == "web")
        return assets::PlayMode::WebPlayMode;
    throw UsageError("--play-mode must be host, web, offline or editor, got '" + name + "'");
}

void RequireExists(const fs::path& path, const char* what) {
    if (!fs::exists(path))
        throw std::runtime_error("the sample " + std::string(what) + " is missing at '" +
                                 path.string() + "'; build the project first (make build)");
}

}  // namespace

SampleRun::Options SampleRun::ReadOptions(ArgReader& reader) {
    Options options;
    options.given = reader.HasOption("play-mode") || reader.HasOption("keep-cache");
    options.playMode = reader.Option("play-mode", options.playMode);
    options.keepCache = reader.Flag("keep-cache");
    return options;
}

SampleRun::SampleRun(framework::Settings& settings, const Options& options) {
    const assets::PlayMode mode = ParseMode(options.playMode);
    const fs::path sample = SampleBuildFolder();
    const fs::path packages = sample / "packages";
    const fs::path publicKey = sample / "keys" / "package-signing.pub";
    RequireExists(packages, "package");
    RequireExists(publicKey, "public key");

    settings.Set("resource.playMode", static_cast<int32_t>(mode));
    if (settings.GetString("resource.publicKey", "").empty())
        settings.Set("resource.publicKey", assets::PublicKey::FromFile(publicKey).Hex());
    settings.Set("resource.builtinPackageFolder", packages.string());
    settings.Set("resource.contentFolder", (sample / "package").string());
    if (mode == assets::PlayMode::EditorSimulateMode)
        settings.Set("engine.platform", "LinuxEditor");  // a device never simulates the editor

    const fs::path cache = sample.parent_path() / "run" / "cache";
    settings.Set("resource.cacheFolder", cache.string());
    if (mode == assets::PlayMode::HostPlayMode && !options.keepCache) {
        std::error_code ec;
        fs::remove_all(cache, ec);
    }
    // A fresh start is a fresh install: the player's stored choices go too.
    if (!options.keepCache && !settings.GetString("engine.keyValueStore", "").empty()) {
        std::error_code ec;
        fs::remove(settings.GetPath("engine.keyValueStore", ""), ec);
    }

    if (mode != assets::PlayMode::HostPlayMode && mode != assets::PlayMode::WebPlayMode) {
        const fs::path from =
            mode == assets::PlayMode::OfflinePlayMode ? packages : sample / "package";
        std::printf("manna run: the sample in %s mode, from '%s'\n", options.playMode.c_str(),
                    from.string().c_str());
        std::fflush(stdout);
        return;
    }
    assets::PackageServerOptions serverOptions;
    serverOptions.root = packages;
    const fs::path updateData = fs::path(settings.baseFolder()) / "update-data.json";
    if (fs::exists(updateData))
        serverOptions.updateDataFile = updateData;
    server_ = std::make_unique<assets::PackageServer>(serverOptions);
    server_->Start();
    settings.Set("resource.hostServerURL", server_->BaseUrl());
    settings.Set("resource.fallbackHostServerURL", server_->BaseUrl());
    settings.Set("updateData.url", server_->UpdateDataUrl());
    std::printf("manna run: serving the sample package at %s (%s mode%s)\n",
                server_->BaseUrl().c_str(), options.playMode.c_str(),
                mode == assets::PlayMode::HostPlayMode
                    ? (options.keepCache ? ", cache kept" : ", fresh cache")
                    : "");
    std::fflush(stdout);
}

SampleRun::~SampleRun() {
    if (server_)
        server_->Stop();
}

}  // namespace manna::app

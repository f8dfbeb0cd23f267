#include "app/SampleRun.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "app/SampleFiles.h"
#include "platform/assets/cache/CacheLock.h"
#include "platform/assets/module/PlayMode.h"
#include "platform/assets/tools/PackageServer.h"
#include "platform/assets/trust/Signature.h"
#include "platform/code/Module.h"

namespace manna::app {

namespace {

namespace fs = std::filesystem;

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

void RequireExists(const fs::path& path, const char* what, bool installed) {
    if (!fs::exists(path))
        throw std::runtime_error("the sample " + std::string(what) + " is missing at '" +
                                 path.string() + "'; " +
                                 (installed ? "the installed SDK is incomplete; install it again"
                                            : "build the project first (make build)"));
}

// Editor simulation runs the content folder's own module, opened from its
// file as an editor would (the developer's own build, so no bundle to check):
// the manna tool links no game logic.
void OpenEditorModules(const framework::Settings& settings, const fs::path& content) {
    for (const auto& name : settings.GetStringList("code.logicAssemblies")) {
        fs::path file;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(content, ec), end; !ec && it != end;
             it.increment(ec))
            if (it->is_regular_file(ec) && it->path().filename() == name) {
                file = it->path();
                break;
            }
        if (file.empty())
            throw std::runtime_error("the sample module '" + name + "' is missing in '" +
                                     content.string() + "'");
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto entry =
            handle ? reinterpret_cast<code::ModuleEntry>(dlsym(handle, code::kModuleEntrySymbol))
                   : nullptr;
        if (!entry) {
            const char* why = dlerror();
            throw std::runtime_error("cannot open the sample module '" + file.string() +
                                     "': " + (why ? why : "no module entry"));
        }
        code::RegisterLinkedModule(entry);
    }
}

}  // namespace

SampleRun::Options SampleRun::ReadOptions(ArgReader& reader) {
    Options options;
    options.given = reader.HasOption("play-mode") || reader.HasOption("keep-cache") ||
                    reader.HasOption("server-stopped");
    options.playMode = reader.Option("play-mode", options.playMode);
    options.keepCache = reader.Flag("keep-cache");
    options.serverStopped = reader.Flag("server-stopped");
    if (options.serverStopped && options.playMode != "host")
        throw UsageError("--server-stopped applies to host mode only");
    // A stopped server leaves only what the device holds.
    if (options.serverStopped)
        options.keepCache = true;
    return options;
}

SampleRun::SampleRun(framework::Settings& settings, const Options& options) {
    const assets::PlayMode mode = ParseMode(options.playMode);
    const SampleFiles files = SampleFiles::Find();
    const fs::path& packages = files.packages;
    RequireExists(packages, "package", files.installed);
    RequireExists(files.publicKey, "public key", files.installed);

    settings.Set("resource.playMode", static_cast<int32_t>(mode));
    if (settings.GetString("resource.publicKey", "").empty())
        settings.Set("resource.publicKey", assets::PublicKey::FromFile(files.publicKey).Hex());
    settings.Set("resource.builtinPackageFolder", packages.string());
    settings.Set("resource.contentFolder", files.content.string());
    if (mode == assets::PlayMode::EditorSimulateMode) {
        RequireExists(files.content, "content folder", files.installed);
        settings.Set("engine.platform", "LinuxEditor");  // a device never simulates the editor
        OpenEditorModules(settings, files.content);
    }

    // What the player's device keeps: the cache, the stored choices, the
    // crash reports. Never beside the sample's own files (a prefix may be
    // read-only).
    const fs::path& state = files.stateFolder;
    {
        std::error_code ec;
        fs::create_directories(state, ec);
    }
    const fs::path cache = state / "cache";
    settings.Set("resource.cacheFolder", cache.string());
    settings.Set("engine.keyValueStore", (state / "prefs.sqlite").string());
    settings.Set("crash.reportsFolder", (state / "crash-reports").string());
    if (mode == assets::PlayMode::HostPlayMode && !options.keepCache) {
        // The locks first: a run already using the cache keeps its files
        // (this one ends with the lock's refusal line). The sample runs share
        // the folder's lock; each package's cache below it has its own, held
        // by any process using it. Lock files stay, or a third run would lock
        // a new file beside the first one's.
        std::error_code ec;
        fs::create_directories(cache, ec);
        cacheLocks_.push_back(assets::CacheLock::Acquire(cache));
        std::vector<fs::path> packageCaches;
        for (const auto& entry : fs::directory_iterator(cache, ec))
            if (entry.path().filename() != "lock")
                packageCaches.push_back(entry.path());
        for (const auto& entry : packageCaches)
            if (fs::is_directory(fs::symlink_status(entry, ec)))
                cacheLocks_.push_back(assets::CacheLock::Acquire(entry));
        for (const auto& entry : packageCaches) {
            if (!fs::is_directory(fs::symlink_status(entry, ec))) {
                fs::remove(entry, ec);
                continue;
            }
            for (const auto& inner : fs::directory_iterator(entry, ec))
                if (inner.path().filename() != "lock")
                    fs::remove_all(inner.path(), ec);
        }
    }
    // A fresh start is a fresh install: the player's stored choices go too.
    if (!options.keepCache) {
        std::error_code ec;
        fs::remove(state / "prefs.sqlite", ec);
    }

    if (mode != assets::PlayMode::HostPlayMode && mode != assets::PlayMode::WebPlayMode) {
        const fs::path from = mode == assets::PlayMode::OfflinePlayMode ? packages : files.content;
        if (!options.quiet)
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
    if (options.serverStopped) {
        // Its address stays in the settings: requests find nothing listening.
        server_->Stop();
        std::printf("manna run: the sample server at %s is stopped (host mode, cache kept)\n",
                    server_->BaseUrl().c_str());
    }
    settings.Set("resource.hostServerURL", server_->BaseUrl());
    settings.Set("resource.fallbackHostServerURL", server_->BaseUrl());
    settings.Set("updateData.url", server_->UpdateDataUrl());
    if (!options.quiet && !options.serverStopped)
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

// The resource module's settings, lifetime and package operations (version,
// manifest, downloader, tag queries). Loads are in ResourceLoads.cpp.

#include "platform/assets/ResourceModule.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/assets/CacheFile.h"
#include "platform/assets/PackageVersion.h"
#include "platform/assets/ResourceModuleImpl.h"
#include "platform/assets/RollbackGuard.h"
#include "platform/assets/ServerRequest.h"
#include "platform/assets/Signature.h"
#include "platform/core/UrlText.h"
#include "platform/engine/Clock.h"
#include "platform/engine/Engine.h"
#include "platform/framework/HttpClient.h"
#include "platform/framework/Log.h"
#include "platform/framework/Settings.h"
#include "platform/threads/WorkerPool.h"

namespace manna::assets {

namespace {

// Turns the "resource" settings into checked parameters, builds a module from them and keeps a
// process-wide pointer to the module built last. Start-up goes from StartFromSettings through
// CreateFromSettings and ParamsFromSettings to the constructor, and the finished module is then
// handed to a scene object whose destruction ends it. The destructor depends on its order: it
// withdraws the pointer, marks the module dead for posted completions, abandons downloads and then
// waits for worker jobs. The accessors and asset queries only read the state in Impl, which the
// package operations fill. The pointer has no lock, so creation, destruction and Current belong on
// one thread.
ResourceModule*& CurrentSlot() {
    static ResourceModule* current = nullptr;
    return current;
}

bool IsDevicePlatform(engine::RuntimePlatform platform) {
    return platform == engine::RuntimePlatform::Android ||
           platform == engine::RuntimePlatform::IPhonePlayer;
}

// The lower bound is the caller's minimum, not one: the retry key passes 0, so 0 is accepted there
// and -1 is refused. The fallback goes through the same test as a configured value.
int32_t RequirePositive(const framework::Settings& s, const std::string& key, int32_t fallback,
                        int32_t minimum) {
    const int32_t value = s.GetInt(key, fallback);
    if (value < minimum)
        throw framework::SettingsError(
            fmt::format("Settings '{}': key '{}' must be at least {}, found {}", s.sourceName(),
                        key, minimum, value));
    return value;
}

// resource.publicKey itself, or the text of the file resource.publicKeyFile
// names (a .pub file as `manna keygen` writes it).
std::string PublicKeyText(const framework::Settings& s) {
    const std::string text = s.GetString("resource.publicKey", "");
    // The raw string decides whether a file is named; GetPath is called only once that is known.
    // Without a file the inline text is returned as it stands, even when empty, so a missing key
    // is not reported here.
    if (s.GetString("resource.publicKeyFile", "").empty())
        return text;
    if (!text.empty())
        throw framework::SettingsError(
            fmt::format("Settings '{}': give 'resource.publicKey' or 'resource.publicKeyFile', "
                        "not both",
                        s.sourceName()));
    const std::string file = s.GetPath("resource.publicKeyFile", "");
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    if (in)
        bytes << in.rdbuf();
    // A file that did not open leaves the stream failed. The size limit is inclusive, 64 * 1024 =
    // 65536 bytes, and is tested after the content has been read into memory.
    if (!in || bytes.str().size() > 64 * 1024)
        throw framework::SettingsError(
            fmt::format("Settings '{}': key 'resource.publicKeyFile' names '{}', which cannot be "
                        "read as a key file",
                        s.sourceName(), file));
    return bytes.str();
}

}  // namespace

// Throws at the first value it refuses, so a caller gets a whole parameter set or none. The engine
// is asked only for its platform.
ResourceModuleParams ResourceModule::ParamsFromSettings(const framework::Settings& s,
                                                        const engine::Engine& engine) {
    ResourceModuleParams p;
    const int32_t mode =
        s.GetInt("resource.playMode", static_cast<int32_t>(PlayMode::OfflinePlayMode));
    // The range is tested before the cast, as a cast alone would let a number such as 7 become a
    // PlayMode that names no mode.
    if (mode < 0 || mode > 3)
        throw framework::SettingsError(
            fmt::format("Settings '{}': key 'resource.playMode' must be 0, 1, 2 or 3, found {}",
                        s.sourceName(), mode));
    p.playMode = static_cast<PlayMode>(mode);
    if (p.playMode == PlayMode::EditorSimulateMode && IsDevicePlatform(engine.platform()))
        p.playMode = PlayMode::OfflinePlayMode;
    p.packageName = s.GetString("resource.packageName", p.packageName);
    // Impl::PackageName replaces an empty name with this one, so an empty default would leave such
    // calls without a package.
    if (p.packageName.empty())
        throw framework::SettingsError(fmt::format(
            "Settings '{}': key 'resource.packageName' must not be empty", s.sourceName()));
    // Both host values are start-up copies. While settings are attached, HostUrl and
    // FallbackHostUrl use them only as the default for a key that is absent at request time.
    p.hostServerURL = s.GetString("resource.hostServerURL", "");
    p.fallbackHostServerURL = s.GetString("resource.fallbackHostServerURL", "");
    p.cacheFolder = s.GetPath("resource.cacheFolder", "cache");
    p.builtinPackageFolder = s.GetPath("resource.builtinPackageFolder", "");
    p.contentFolder = s.GetPath("resource.contentFolder", "");
    p.publicKey = PublicKeyText(s);
    p.updatableWhilePlaying = s.GetBool("resource.updatableWhilePlaying", false);
    p.downloader.maxConcurrent = RequirePositive(s, "resource.downloader.maxConcurrent", 10, 1);
    p.downloader.retry = RequirePositive(s, "resource.downloader.retry", 3, 0);
    p.downloader.timeoutSeconds = RequirePositive(s, "resource.downloader.timeoutSeconds", 60, 1);
    // The field has 64 bits, but the value passes through an int32_t, so settings can raise the
    // limit to 2147483647 bytes at most. The default 64 << 20 is 67108864 bytes.
    p.maxManifestBytes = RequirePositive(s, "resource.maxManifestBytes", 64 << 20, 1);
    // Borrowed, not copied: the settings object has to stay alive as long as a module built from
    // these parameters can make requests.
    p.settings = &s;
    return p;
}

// The parameters are worked out before the constructor runs, so a settings error leaves the
// current module as it was.
std::unique_ptr<ResourceModule> ResourceModule::CreateFromSettings(
    const framework::Settings& settings, engine::Engine& engine) {
    return std::make_unique<ResourceModule>(ParamsFromSettings(settings, engine), engine);
}

namespace {

// Holds the running shell's module on a scene object that survives scene
// changes, so the module ends when the engine tears its objects down.
class ResourceModuleOwner : public engine::Component {
public:
    explicit ResourceModuleOwner(std::unique_ptr<ResourceModule> module)
        : module_(std::move(module)) {}
    ResourceModule& module() { return *module_; }

protected:
    // Runs the module's destructor here, which can block until its worker jobs end. After this
    // module() has nothing to return, so references obtained from it must no longer be used.
    void OnDestroy() override { module_.reset(); }

private:
    std::unique_ptr<ResourceModule> module_;
};

}  // namespace

ResourceModule& ResourceModule::StartFromSettings(const framework::Settings& settings,
                                                  engine::Engine& engine) {
    // The module comes first: if the settings are refused, the exception leaves before a scene
    // object has been created.
    auto module = CreateFromSettings(settings, engine);
    auto* object = engine.CreateObject("ResourceModule");
    engine.DontDestroyOnLoad(object);
    // The component takes ownership, and the reference returned stays valid until that component
    // is destroyed.
    return object->AddComponent<ResourceModuleOwner>(std::move(module))->module();
}

// Registers itself only after Impl has been built, and simply replaces an earlier module in the
// slot without ending it.
ResourceModule::ResourceModule(ResourceModuleParams params, engine::Engine& engine)
    : impl_(std::make_unique<Impl>(std::move(params), engine)) {
    CurrentSlot() = this;
}

ResourceModule::~ResourceModule() {
    // An older module that ends after a newer one was created must not clear the newer one's
    // registration.
    if (CurrentSlot() == this)
        CurrentSlot() = nullptr;
    *impl_->alive = false;
    // The list holds weak pointers, so downloads that have already gone are skipped. The rest are
    // told to stop before the wait below.
    for (const auto& begun : impl_->begun)
        if (auto downloader = begun.lock())
            downloader->Abandon();
    // Worker jobs capture a pointer to Impl and lock its mutex when they finish, so Impl may not
    // be freed before the count reaches 0. Completions they have already posted are not waited
    // for; those find the alive flag false or expired and do nothing.
    std::unique_lock lock(impl_->jobsMutex);
    impl_->jobsDone.wait(lock, [this] { return impl_->jobs == 0; });
}

// Null before the first module is created and after the registered one has ended, so callers have
// to check it.
ResourceModule* ResourceModule::Current() {
    return CurrentSlot();
}

PlayMode ResourceModule::playMode() const {
    return impl_->params.playMode;
}
const std::string& ResourceModule::defaultPackageName() const {
    return impl_->params.packageName;
}
bool ResourceModule::updatableWhilePlaying() const {
    return impl_->params.updatableWhilePlaying;
}
DownloaderLimits ResourceModule::downloaderLimits() const {
    return impl_->params.downloader;
}
const std::string& ResourceModule::packageVersion() const {
    return impl_->packageVersion;
}
// Only records the text; no request is made and no manifest is switched.
void ResourceModule::SetPackageVersion(std::string version) {
    impl_->packageVersion = std::move(version);
}

}  // namespace manna::assets

// --- helpers ---

namespace manna::assets {

namespace fs = std::filesystem;

ResourcePackage& ResourceModule::Impl::Package(const std::string& name) {
    auto [it, added] = packages.try_emplace(name);
    if (added)
        it->second.name = name;
    return it->second;
}

const ResourcePackage* ResourceModule::Impl::FindPackage(const std::string& name) const {
    auto it = packages.find(name);
    return it == packages.end() ? nullptr : &it->second;
}

std::string ResourceModule::Impl::HostUrl() const {
    if (params.settings)
        return params.settings->GetString("resource.hostServerURL", params.hostServerURL);
    return params.hostServerURL;
}

std::string ResourceModule::Impl::FallbackHostUrl() const {
    if (params.settings)
        return params.settings->GetString("resource.fallbackHostServerURL",
                                          params.fallbackHostServerURL);
    return params.fallbackHostServerURL;
}

std::string ResourceModule::Impl::PackageUrl(std::string host, const std::string& package) {
    return host.empty() ? host : core::AppendUrlPath(host, package);
}

void ResourceModule::Impl::RunOnWorker(std::function<void()> job, std::function<void()> done) {
    {
        std::lock_guard lock(jobsMutex);
        ++jobs;
    }
    auto target = engine.mainQueue();
    threads::WorkerPool::Shared().Submit([this, target, job = std::move(job),
                                          done = std::move(done),
                                          weak = std::weak_ptr<bool>(alive)]() mutable {
        job();
        // The destructor waits for this job, so the module is still there
        // while it posts.
        target->Post([weak, done = std::move(done)] {
            if (auto a = weak.lock(); a && *a)
                done();
        });
        std::lock_guard lock(jobsMutex);
        if (--jobs == 0)
            jobsDone.notify_all();
    });
}

BundleCheck& ResourceModule::Impl::CheckBundles(ResourcePackage& pkg) {
    if (!pkg.bundleCheck || pkg.bundleCheck->manifest() != pkg.manifest.get()) {
        auto& pool = threads::WorkerPool::Shared();
        pkg.bundleCheck =
            BundleCheck::Start(pkg.manifest, *pkg.cache, pkg.bundles, pool.ThreadCount(),
                               [this](std::function<void()> job) { RunDetached(std::move(job)); });
    }
    return *pkg.bundleCheck;
}

void ResourceModule::Impl::RunDetached(std::function<void()> job) {
    {
        std::lock_guard lock(jobsMutex);
        ++jobs;
    }
    threads::WorkerPool::Shared().Submit([this, job = std::move(job)] {
        job();
        std::lock_guard lock(jobsMutex);
        if (--jobs == 0)
            jobsDone.notify_all();
    });
}

void ResourceModule::Impl::ScanCache(ResourcePackage& pkg) const {
    pkg.cacheScan = pkg.cache && pkg.manifest && params.playMode == PlayMode::HostPlayMode
                        ? CacheScan::Start(*pkg.cache, pkg.manifest)
                        : nullptr;
}

void ResourceModule::Impl::Later(std::function<void()> fn) {
    engine.Post([weak = std::weak_ptr<bool>(alive), fn = std::move(fn)] {
        if (auto a = weak.lock(); a && *a)
            fn();
    });
}

void ResourceModule::Impl::FetchPackageFile(const std::string& package, const std::string& file,
                                            const std::string& query, double deadline,
                                            int64_t maxBytes,
                                            std::function<void(std::string, std::string)> done) {
    ServerRequestParams request;
    for (const auto& host : {HostUrl(), FallbackHostUrl()}) {
        if (host.empty())
            continue;
        std::string url = core::AppendUrlPath(PackageUrl(host, package), file);
        if (!query.empty())
            url = core::AppendUrlQuery(url, query);
        if (request.urls.empty() || request.urls.front() != url)
            request.urls.push_back(std::move(url));
    }
    if (request.urls.empty()) {
        Later(
            [done, file] { done({}, fmt::format("no resource host configured for '{}'", file)); });
        return;
    }
    request.deadline = deadline;
    request.retry = params.downloader.retry;
    request.backoffSeconds = params.downloader.backoffSeconds;
    request.maxBytes = maxBytes;
    ServerRequest::Start(std::move(request), clock, alive, std::move(done));
}

// --- package operations ---

namespace {

// A cached asset whose bytes the new manifest puts elsewhere (another bundle
// hash, or nowhere) is dropped, so later loads read the new version. Holders
// keep their copies; their releases are then ignored.
void DropChangedAssets(ResourcePackage& pkg, const Manifest& next) {
    if (!pkg.manifest)
        return;
    for (auto it = pkg.assets.begin(); it != pkg.assets.end();) {
        const AssetInfo* before = pkg.manifest->FindAsset(it->first);
        const AssetInfo* after = next.FindAsset(it->first);
        const bool same = before && after &&
                          pkg.manifest->BundleOf(*before).sha256 == next.BundleOf(*after).sha256;
        it = same ? std::next(it) : pkg.assets.erase(it);
    }
}

// Records version as the package's local version; a record that says so
// already is left as it is (no rewrite on every warm boot).
std::function<void()> SaveVersionAction(std::optional<Cache> cache, const std::string& name,
                                        const std::string& version) {
    return [cache, name, version] {
        if (!cache)
            return;
        const ActiveRecord record{version, ManifestFileName(name, version)};
        try {
            try {
                if (auto saved = cache->LoadActive(); saved && saved->version == record.version &&
                                                      saved->manifestFile == record.manifestFile)
                    return;
            } catch (const CacheError&) {
                // An unreadable record is replaced.
            }
            cache->SaveActive(record);
        } catch (const std::exception& e) {
            framework::Log::Error(fmt::format("Failed to save version '{}' of package '{}': {}",
                                              version, name, e.what()));
        }
    };
}

void FailInit(InitPackageOperation op, const std::string& package, const std::string& reason) {
    op.Fail(fmt::format("Failed to initialise package '{}': {}", package, reason));
}

// The built-in package folder: <folder>/<package>/ as `manna pack` writes
// it, or the package folder itself.
fs::path BuiltinPackageFolder(const std::string& folder, const std::string& package) {
    const fs::path nested = fs::path(folder) / package;
    if (fs::exists(nested / VersionFileName(package)))
        return nested;
    return folder;
}

std::string ReadWholeFile(const fs::path& file, const std::string& what) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        throw std::runtime_error(
            fmt::format("{} '{}' cannot be read", what, file.filename().string()));
    std::string bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

struct OfflineLoad {
    std::shared_ptr<const Manifest> manifest;
    std::shared_ptr<ResourceBundleStore> bundles;
};

// Reads and verifies the built-in package: manifest signature, then every
// bundle's size and SHA-256. Worker thread.
OfflineLoad LoadBuiltinPackage(const fs::path& folder, const std::string& package,
                               const PublicKey& key) {
    const std::string version =
        ParseVersionFile(ReadWholeFile(folder / VersionFileName(package), "version file"));
    const std::string manifestFile = ManifestFileName(package, version);
    const std::string bytes = ReadWholeFile(folder / manifestFile, "manifest");
    const std::string sig =
        ReadWholeFile(folder / SignatureFileName(package, version), "signature");
    OfflineLoad out;
    out.manifest =
        std::make_shared<const Manifest>(Manifest::LoadVerified(bytes, sig, key, package, version));
    out.bundles = std::make_shared<ResourceBundleStore>(
        [folder](const BundleInfo& info) { return folder / info.file; });
    for (const auto& bundle : out.manifest->Bundles())
        out.bundles->Reader(bundle);
    return out;
}

}  // namespace

InitPackageOperation ResourceModule::InitPackage(const std::string& packageName) {
    const std::string name = impl_->PackageName(packageName);
    ResourcePackage& pkg = impl_->Package(name);
    // Running or done: the same operation. A failed one may be tried again.
    if (pkg.init && pkg.init->status() != OperationStatus::Failed)
        return *pkg.init;
    InitPackageOperation op;
    pkg.init = op;
    if (auto bad = CheckPackageName(name)) {
        impl_->Later([op, name, bad = *bad] { FailInit(op, name, bad); });
        return op;
    }
    switch (impl_->params.playMode) {
        case PlayMode::EditorSimulateMode:
            InitEditor(name, op);
            break;
        case PlayMode::OfflinePlayMode:
            InitOffline(name, op);
            break;
        case PlayMode::HostPlayMode:
            InitHost(name, op);
            break;
        case PlayMode::WebPlayMode:
            InitWeb(name, op);
            break;
        default:
            impl_->Later([op, name, mode = impl_->params.playMode] {
                FailInit(op, name, "unknown play mode " + ToString(mode));
            });
    }
    return op;
}

void ResourceModule::FinishInit(const std::string& name, InitPackageOperation op) {
    ResourcePackage& pkg = impl_->Package(name);
    pkg.initialized = true;
    if (name == impl_->params.packageName && impl_->packageVersion.empty())
        impl_->packageVersion = GetPackageVersion(name);
    op.Succeed();
}

void ResourceModule::InitEditor(const std::string& name, InitPackageOperation op) {
    const std::string folder = impl_->params.contentFolder;
    if (folder.empty()) {
        impl_->Later([op, name] {
            FailInit(op, name, "no content folder is configured (resource.contentFolder)");
        });
        return;
    }
    auto result = std::make_shared<std::shared_ptr<const ContentLayout>>();
    auto error = std::make_shared<std::string>();
    impl_->RunOnWorker(
        [folder, result, error] {
            try {
                *result = std::make_shared<const ContentLayout>(ContentLayout::Read(folder));
            } catch (const std::exception& e) {
                *error = e.what();
            }
        },
        [this, name, op, result, error] {
            if (!*result)
                return FailInit(op, name, *error);
            impl_->Package(name).layout = *result;
            FinishInit(name, op);
        });
}

std::optional<PublicKey> ResourceModule::ParsePublicKey(const std::string& name,
                                                        InitPackageOperation op) {
    if (impl_->params.publicKey.empty()) {
        impl_->Later([op, name] {
            FailInit(op, name,
                     "no public key is configured (resource.publicKey or "
                     "resource.publicKeyFile)");
        });
        return std::nullopt;
    }
    try {
        return PublicKey::Parse(impl_->params.publicKey);
    } catch (const std::exception& e) {
        impl_->Later([op, name, why = std::string(e.what())] {
            FailInit(op, name,
                     "resource.publicKey: " + why + "; it takes " + PublicKey::kAcceptedForms +
                         ", or set resource.publicKeyFile to the .pub file's path");
        });
        return std::nullopt;
    }
}

void ResourceModule::InitOffline(const std::string& name, InitPackageOperation op) {
    auto key = ParsePublicKey(name, op);
    if (!key)
        return;
    if (impl_->params.builtinPackageFolder.empty()) {
        impl_->Later([op, name] {
            FailInit(op, name,
                     "no built-in package folder is configured (resource.builtinPackageFolder)");
        });
        return;
    }
    const fs::path folder = BuiltinPackageFolder(impl_->params.builtinPackageFolder, name);
    auto result = std::make_shared<OfflineLoad>();
    auto error = std::make_shared<std::string>();
    impl_->RunOnWorker(
        [folder, name, key = *key, result, error] {
            try {
                *result = LoadBuiltinPackage(folder, name, key);
            } catch (const std::exception& e) {
                *error = e.what();
            }
        },
        [this, name, op, result, error] {
            if (!result->manifest) {
                // The manifest's own errors already say what failed on which file.
                if (error->rfind("Failed to", 0) == 0)
                    return op.Fail(*error);
                return FailInit(op, name, *error);
            }
            ResourcePackage& pkg = impl_->Package(name);
            pkg.manifest = result->manifest;
            pkg.bundles = result->bundles;
            FinishInit(name, op);
        });
}

namespace {

// Host mode reads bundles from the cache. A cached copy that fails its check
// (changed on disk since it was verified) is removed, so that the next
// downloader counts it missing and fetches it again, instead of every boot
// finding it present and failing on it.
std::shared_ptr<ResourceBundleStore> HostBundleStore(const Cache& cache) {
    return std::make_shared<ResourceBundleStore>(
        [cache](const BundleInfo& info) {
            return cache.HasBundle(info.sha256, info.size) ? cache.BundlePath(info.sha256)
                                                           : fs::path{};
        },
        [cache](const BundleInfo& info) {
            try {
                if (cache.RemoveBundle(info.sha256))
                    framework::Log::Warning(fmt::format(
                        "Bundle '{}' failed its check and is removed from the cache", info.file));
            } catch (const std::exception& e) {
                framework::Log::Warning(e.what());
            }
        });
}

// A file's bytes followed by Manifest::kParsePadding zero bytes, so the
// manifest parser reads them in place. Nothing when the file does not exist.
struct PaddedBytes {
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;
    size_t size = 0;
    std::string_view view() const { return {buffer.get(), size}; }
    size_t padding() const { return capacity - size; }
    void Reserve(size_t bytes) {
        auto bigger = std::make_unique_for_overwrite<char[]>(bytes);
        if (size > 0)
            std::memcpy(bigger.get(), buffer.get(), size);
        buffer = std::move(bigger);
        capacity = bytes;
    }
};

std::optional<PaddedBytes> ReadPadded(const fs::path& file) {
    const int fd = OpenCacheFile(file, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw std::runtime_error(
            fmt::format("'{}' cannot be read: {}", file.filename().string(), std::strerror(errno)));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw std::runtime_error(
            fmt::format("'{}' cannot be read: {}", file.filename().string(), std::strerror(errno)));
    PaddedBytes out;
    // Sized by the file, growing only if it grew meanwhile; not zero-filled
    // first, only the padding is.
    out.Reserve(static_cast<size_t>(st.st_size) + Manifest::kParsePadding + 1);
    for (;;) {
        const size_t room = out.capacity - Manifest::kParsePadding - out.size;
        if (room == 0) {
            out.Reserve(out.capacity * 2);
            continue;
        }
        const ssize_t n = ::read(fd, out.buffer.get() + out.size, room);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error(fmt::format("'{}' cannot be read: {}",
                                                 file.filename().string(), std::strerror(errno)));
        if (n == 0)
            break;
        out.size += static_cast<size_t>(n);
    }
    std::memset(out.buffer.get() + out.size, 0, out.padding());
    return out;
}

// A host-mode package's cache and its active manifest, verified again: a
// record that no longer verifies, has expired or would go back is not used
// (the boot fetches the manifest anew). The signature is checked before the
// bytes reach the parser, so nothing unverified is ever parsed.
struct HostInit {
    std::optional<Cache> cache;
    std::string error;    // the cache cannot be opened: the initialisation fails
    std::string warning;  // the cached version is not used
    std::string version;
    std::string manifestFile;
    std::optional<PaddedBytes> bytes;
    std::string signature;
    std::shared_ptr<const Manifest> parsed;
};

// Worker: opens the cache and reads the active record's manifest and signature.
// False when there is nothing to verify.
bool ReadActiveManifest(HostInit& s, const fs::path& folder, const std::string& name) {
    try {
        s.cache.emplace(folder);
    } catch (const std::exception& e) {
        s.error = e.what();
        return false;
    }
    try {
        auto record = s.cache->LoadActive();
        if (!record)
            return false;
        if (!Cache::IsValidFileName(record->manifestFile))
            throw std::runtime_error(
                fmt::format("invalid manifest file name '{}'", record->manifestFile));
        const fs::path manifests = s.cache->folder() / "manifests";
        s.bytes = ReadPadded(manifests / record->manifestFile);
        auto sig = ReadPadded(manifests / SignatureFileName(name, record->version));
        if (!s.bytes || !sig)
            throw std::runtime_error(
                fmt::format("the cached manifest '{}' is missing", record->manifestFile));
        s.signature.assign(sig->view());
        s.version = record->version;
        s.manifestFile = record->manifestFile;
        return true;
    } catch (const std::exception& e) {
        s.warning = e.what();
        s.bytes.reset();
        return false;
    }
}

}  // namespace

namespace {

// Worker: verifies the cached manifest's signature, then parses it, then
// checks it against the highest sequence accepted. A manifest whose bytes fail
// is removed with its signature, so the next boot does not try it again.
void VerifyCachedManifest(HostInit& s, const std::string& name, const PublicKey& key) {
    const auto drop = [&] {
        const fs::path manifests = s.cache->folder() / "manifests";
        std::error_code ec;
        fs::remove(manifests / s.manifestFile, ec);
        fs::remove(manifests / SignatureFileName(name, s.version), ec);
    };
    try {
        Manifest::CheckSignature(s.bytes->view(), s.signature, key, name, s.version);
        s.parsed = std::make_shared<const Manifest>(
            Manifest::ParseExpected(s.bytes->view(), name, s.version, s.bytes->padding()));
    } catch (const std::exception& e) {
        s.warning = e.what();
        drop();
        return;
    }
    s.bytes.reset();
    try {
        const auto accepted = s.cache->LoadAcceptedSequence();
        if (auto why = RollbackRefusal(*s.parsed, accepted,
                                       static_cast<int64_t>(engine::WallClockSeconds()))) {
            s.warning = fmt::format("Failed to load manifest '{}': {}",
                                    ManifestFileName(name, s.version), *why);
            return;
        }
        if (!accepted || accepted->sequence < s.parsed->Sequence())
            s.cache->SaveAcceptedSequence(AcceptedFrom(*s.parsed));
    } catch (const std::exception& e) {
        s.warning = e.what();
    }
}

}  // namespace

void ResourceModule::InitHost(const std::string& name, InitPackageOperation op) {
    auto key = ParsePublicKey(name, op);
    if (!key)
        return;
    const fs::path folder =
        fs::path(impl_->params.cacheFolder.empty() ? "cache" : impl_->params.cacheFolder) / name;
    auto state = std::make_shared<HostInit>();
    impl_->RunOnWorker(
        [folder, name, key = *key, state] {
            if (ReadActiveManifest(*state, folder, name))
                VerifyCachedManifest(*state, name, key);
        },
        [this, name, op, state] {
            HostInit& s = *state;
            if (!s.cache)
                return FailInit(op, name, s.error);
            if (!s.warning.empty()) {
                s.parsed.reset();
                framework::Log::Warning(fmt::format(
                    "Package '{}': the cached version is not used: {}", name, s.warning));
            }
            ResourcePackage& pkg = impl_->Package(name);
            pkg.cache = *s.cache;
            pkg.manifest = s.parsed;
            pkg.bundles = HostBundleStore(*s.cache);
            impl_->ScanCache(pkg);
            if (pkg.manifest)
                impl_->CheckBundles(pkg);  // while the boot asks for updates
            FinishInit(name, op);
        });
}

void ResourceModule::InitWeb(const std::string& name, InitPackageOperation op) {
    if (!ParsePublicKey(name, op))
        return;
    impl_->Later([this, name, op] { FinishInit(name, op); });
}

RequestPackageVersionOperation ResourceModule::RequestPackageVersion(
    bool appendTimeTicks, int32_t timeoutSeconds, const std::string& packageName) {
    const std::string name = impl_->PackageName(packageName);
    RequestPackageVersionOperation op;
    auto fail = [op, name](const std::string& reason) mutable {
        op.Fail(fmt::format("Failed to request the version of package '{}': {}", name, reason));
    };
    const auto* pkg = impl_->FindPackage(name);
    if (!pkg || !pkg->initialized) {
        impl_->Later([fail]() mutable { fail("the package is not initialised"); });
        return op;
    }
    if (impl_->params.playMode != PlayMode::HostPlayMode &&
        impl_->params.playMode != PlayMode::WebPlayMode) {
        // Local modes answer with the version they have.
        impl_->Later([op, v = GetPackageVersion(name)]() mutable {
            op.SetPackageVersion(v);
            op.Succeed();
        });
        return op;
    }
    std::string query;
    if (appendTimeTicks)
        query = fmt::format("t={}", static_cast<int64_t>(engine::WallClockSeconds() * 1e7));
    impl_->FetchPackageFile(name, VersionFileName(name), query, impl_->clock.Now() + timeoutSeconds,
                            kMaxVersionFileBytes,
                            [op, fail](std::string body, std::string error) mutable {
                                if (!error.empty())
                                    return fail(error);
                                try {
                                    op.SetPackageVersion(ParseVersionFile(body));
                                    op.Succeed();
                                } catch (const std::exception& e) {
                                    fail(e.what());
                                }
                            });
    return op;
}

std::string ResourceModule::GetPackageVersion(const std::string& packageName) const {
    const auto* pkg = impl_->FindPackage(impl_->PackageName(packageName));
    if (!pkg)
        return {};
    if (pkg->manifest)
        return pkg->manifest->Version();
    return {};
}

UpdatePackageManifestOperation ResourceModule::UpdatePackageManifest(
    const std::string& version, bool autoSaveVersion, int32_t timeoutSeconds,
    const std::string& packageName) {
    const std::string name = impl_->PackageName(packageName);
    UpdatePackageManifestOperation op;
    const std::string manifestFile = ManifestFileName(name, version);
    auto fail = [op, manifestFile](const std::string& reason) mutable {
        op.Fail(fmt::format("Failed to load manifest '{}': {}", manifestFile, reason));
    };
    const auto* pkg = impl_->FindPackage(name);
    if (!pkg || !pkg->initialized) {
        impl_->Later([fail]() mutable { fail(fmt::format("the package is not initialised")); });
        return op;
    }
    if (auto bad = CheckVersion(version)) {
        impl_->Later([fail, bad = *bad]() mutable { fail(bad); });
        return op;
    }
    const auto mode = impl_->params.playMode;
    if ((mode == PlayMode::HostPlayMode || mode == PlayMode::WebPlayMode) && pkg->manifest &&
        pkg->manifest->Version() == version) {
        // Already active, and verified when it became so: nothing to fetch.
        impl_->Later([op, cache = pkg->cache, name, version, autoSaveVersion] {
            op.SetSaveAction(SaveVersionAction(cache, name, version));
            op.Succeed();
            if (autoSaveVersion)
                op.SavePackageVersion();
        });
        return op;
    }
    if (mode != PlayMode::HostPlayMode && mode != PlayMode::WebPlayMode) {
        impl_->Later([op, fail, version, current = GetPackageVersion(name)]() mutable {
            if (version == current)
                return op.Succeed();
            fail(fmt::format("the built-in package has version '{}'", current));
        });
        return op;
    }
    // One deadline for the manifest and its signature together.
    const double deadline = impl_->clock.Now() + timeoutSeconds;
    impl_->FetchPackageFile(
        name, manifestFile, {}, deadline, impl_->params.maxManifestBytes,
        [this, name, version, op, fail, deadline, autoSaveVersion](std::string bytes,
                                                                   std::string error) mutable {
            if (!error.empty())
                return fail(error);
            impl_->FetchPackageFile(
                name, SignatureFileName(name, version), {}, deadline, kMaxSignatureFileBytes,
                [this, name, version, op, fail, bytes = std::move(bytes), autoSaveVersion](
                    std::string sig, std::string error) mutable {
                    if (!error.empty())
                        return fail("its signature cannot be fetched: " + error);
                    ActivateManifest(name, version, std::move(bytes), std::move(sig), op,
                                     autoSaveVersion);
                });
        });
    return op;
}

void ResourceModule::ActivateManifest(const std::string& name, const std::string& version,
                                      std::string bytes, std::string sig,
                                      UpdatePackageManifestOperation op, bool autoSaveVersion) {
    auto manifest = std::make_shared<std::shared_ptr<const Manifest>>();
    auto error = std::make_shared<std::string>();
    const ResourcePackage& pkg = impl_->Package(name);
    std::optional<Cache> cache = pkg.cache;
    // The active manifest bounds what may follow it even without a cache.
    std::optional<AcceptedSequence> active;
    if (pkg.manifest)
        active = AcceptedFrom(*pkg.manifest);
    const std::string key = impl_->params.publicKey;
    impl_->RunOnWorker(
        [=] {
            try {
                auto parsed = std::make_shared<const Manifest>(
                    Manifest::LoadVerified(bytes, sig, PublicKey::Parse(key), name, version));
                const auto accepted =
                    HigherAccepted(active, cache ? cache->LoadAcceptedSequence() : std::nullopt);
                if (auto why = RollbackRefusal(*parsed, accepted,
                                               static_cast<int64_t>(engine::WallClockSeconds())))
                    throw std::runtime_error(
                        *why +
                        (active ? fmt::format("; the active version '{}' is kept", active->version)
                                : std::string()));
                // Stored before it becomes active, so a saved version always
                // has its manifest on disk; the sequence before either, so
                // nothing older is accepted once this one may have been used.
                if (cache) {
                    if (!accepted || accepted->sequence < parsed->Sequence())
                        cache->SaveAcceptedSequence(AcceptedFrom(*parsed));
                    cache->StoreManifest(ManifestFileName(name, version), bytes);
                    cache->StoreManifest(SignatureFileName(name, version), sig);
                }
                *manifest = std::move(parsed);
            } catch (const std::exception& e) {
                *error = e.what();
            }
        },
        [this, name, version, op, manifest, error, cache, autoSaveVersion]() mutable {
            if (!*manifest) {
                if (error->rfind("Failed to", 0) == 0)
                    return op.Fail(*error);
                return op.Fail(fmt::format("Failed to load manifest '{}': {}",
                                           ManifestFileName(name, version), *error));
            }
            ResourcePackage& pkg = impl_->Package(name);
            DropChangedAssets(pkg, **manifest);
            pkg.manifest = *manifest;
            impl_->ScanCache(pkg);
            if (pkg.cache)
                impl_->CheckBundles(pkg);
            op.SetSaveAction(SaveVersionAction(cache, name, version));
            op.Succeed();
            if (autoSaveVersion)
                op.SavePackageVersion();
        });
}

ResourceDownloaderOperation ResourceModule::CreateResourceDownloader(
    const std::string& packageName) {
    return CreateResourceDownloader(impl_->params.downloader, packageName);
}

ResourceDownloaderOperation ResourceModule::CreateResourceDownloader(
    DownloaderLimits limits, const std::string& packageName) {
    const std::string name = impl_->PackageName(packageName);
    ResourceDownloaderOperation op;
    impl_->downloader = op;
    const auto* pkg = impl_->FindPackage(name);
    if (!pkg || !pkg->manifest || !pkg->cache || impl_->params.playMode != PlayMode::HostPlayMode)
        return op;

    // A cached bundle of the right size but the wrong bytes is removed here,
    // so the downloader fetches it in this run, before anything uses it.
    impl_->CheckBundles(impl_->Package(name)).Finish();
    DownloaderParams params;
    // The scan is taken once: a later downloader sees what was fetched since.
    const auto scan = std::exchange(impl_->Package(name).cacheScan, nullptr);
    std::optional<std::vector<DownloadFile>> missing;
    if (scan && scan->manifest() == pkg->manifest.get())
        missing = scan->Missing();
    if (missing) {
        params.files = std::move(*missing);
        params.filesMissing = true;
    } else {
        for (const auto& bundle : pkg->manifest->Bundles())
            params.files.push_back({bundle.file, bundle.size, bundle.sha256});
    }
    params.mainUrl = Impl::PackageUrl(impl_->HostUrl(), name);
    params.fallbackUrl = Impl::PackageUrl(impl_->FallbackHostUrl(), name);
    if (params.fallbackUrl == params.mainUrl)
        params.fallbackUrl.clear();
    params.maxConcurrent = limits.maxConcurrent;
    params.retry = limits.retry;
    params.timeoutSeconds = limits.timeoutSeconds;
    params.backoffSeconds = limits.backoffSeconds;
    auto downloader = Downloader::Create(*pkg->cache, std::move(params));
    op.SetTotals(downloader->totalDownloadCount(), downloader->totalDownloadBytes());
    if (downloader->totalDownloadCount() == 0)
        return op;
    impl_->Track(downloader);
    op.SetDriver({[downloader](const ResourceDownloaderOperation& op) {
        downloader->SetProgressCallback(
            [op](int32_t, int32_t count, int64_t, int64_t bytes) mutable {
                op.ReportProgress(count, bytes);
            });
        downloader->SetErrorCallback(
            [op](const std::string& file, const std::string& error) mutable {
                op.ReportError(file, error);
            });
        downloader->Begin();
        downloader->completion().Then([op, downloader]() mutable {
            if (downloader->status() == DownloadStatus::Succeeded) {
                op.ReportProgress(downloader->currentDownloadCount(),
                                  downloader->currentDownloadBytes());
                op.Succeed();
            } else {
                // The boot stays silent on a failed download; this line is
                // what tells which file failed and why.
                const std::string error =
                    downloader->error().empty() ? "Download failed" : downloader->error();
                framework::Log::Error(error);
                op.Fail(error);
            }
            op.SetDriver({});  // lets the downloader go
        });
    }});
    return op;
}

CleanupResult ResourceModule::ClearUnusedCacheFiles(const std::string& packageName) {
    const std::string name = impl_->PackageName(packageName);
    const auto* pkg = impl_->FindPackage(name);
    if (!pkg || !pkg->cache)
        throw ResourceError(
            fmt::format("Failed to clean the cache of package '{}': it has no cache", name));
    std::set<std::string> bundles;
    std::set<std::string> manifests;
    auto keep = [&](const Manifest& m) {
        for (const auto& b : m.Bundles())
            bundles.insert(b.sha256);
        manifests.insert(ManifestFileName(name, m.Version()));
        manifests.insert(SignatureFileName(name, m.Version()));
    };
    try {
        if (pkg->manifest)
            keep(*pkg->manifest);
        // The saved version is what a restart uses; its bundles stay too, if
        // its cached manifest still verifies (unverified bytes are not parsed).
        auto record = pkg->cache->LoadActive();
        if (record && !(pkg->manifest && pkg->manifest->Version() == record->version)) {
            const auto bytes = pkg->cache->ReadManifest(record->manifestFile);
            const auto sig = pkg->cache->ReadManifest(SignatureFileName(name, record->version));
            if (bytes && sig) {
                try {
                    keep(Manifest::LoadVerified(*bytes, *sig,
                                                PublicKey::Parse(impl_->params.publicKey), name,
                                                record->version));
                } catch (const PackageFormatError&) {
                    // Vouches for nothing: only the active version is kept.
                }
            }
        }
        return pkg->cache->CleanUp(bundles, manifests);
    } catch (const std::exception& e) {
        throw ResourceError(
            fmt::format("Failed to clean the cache of package '{}': {}", name, e.what()));
    }
}

std::optional<ResourceDownloaderOperation> ResourceModule::currentDownloader() const {
    return impl_->downloader;
}

// Returns copies, so the result stays usable after the manifest is replaced. An unknown package
// gives an empty list and, as FindPackage does not insert, is not created by asking.
std::vector<AssetInfo> ResourceModule::GetAssetInfos(const std::string& tag,
                                                     const std::string& packageName) const {
    std::vector<AssetInfo> out;
    const auto* pkg = impl_->FindPackage(impl_->PackageName(packageName));
    if (!pkg)
        return out;
    // Editor simulation fills the layout and the other modes the manifest. A package that has
    // neither yet falls through both tests and gives an empty list.
    if (pkg->layout)
        for (const auto* a : pkg->layout->AssetsWithTag(tag))
            out.push_back(a->info);
    if (pkg->manifest)
        for (const auto* a : pkg->manifest->AssetsWithTag(tag))
            out.push_back(*a);
    return out;
}

// None stands for an unknown package, a package without layout or manifest, and an unknown address
// alike; the caller cannot tell them apart.
std::optional<AssetInfo> ResourceModule::GetAssetInfo(const std::string& address,
                                                      const std::string& packageName) const {
    const auto* pkg = impl_->FindPackage(impl_->PackageName(packageName));
    if (!pkg)
        return std::nullopt;
    // A layout that lacks the address does not end the search; the manifest, if there is one, is
    // still asked.
    if (pkg->layout)
        if (const auto* a = pkg->layout->FindAsset(address))
            return a->info;
    if (pkg->manifest)
        if (const auto* a = pkg->manifest->FindAsset(address))
            return *a;
    return std::nullopt;
}

}  // namespace manna::assets

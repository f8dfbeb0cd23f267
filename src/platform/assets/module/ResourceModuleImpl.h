#pragma once
// Internal to the resource module: its per-package state and the helpers its
// package operations and loads share. Main thread, except what the worker
// jobs capture (immutable manifests and layouts, and the thread-safe bundle
// store).

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/assets/cache/BundleCheck.h"
#include "platform/assets/cache/Cache.h"
#include "platform/assets/cache/CacheScan.h"
#include "platform/assets/cache/CachedPackage.h"
#include "platform/assets/format/ContentLayout.h"
#include "platform/assets/format/LargePageAllocator.h"
#include "platform/assets/format/Manifest.h"
#include "platform/assets/module/AssetCache.h"
#include "platform/assets/module/ResourceBundleStore.h"
#include "platform/assets/module/ResourceModule.h"
#include "platform/assets/transfer/Downloader.h"
#include "platform/assets/transfer/PatchedBundles.h"
#include "platform/assets/trust/Signature.h"
#include "platform/assets/trust/TrustedManifest.h"
#include "platform/engine/Clock.h"

namespace manna::engine {
class Engine;
}

namespace manna::assets {

// What a failed download names beside a bundle's file: the logical bundle and
// the manifest's package and version.
std::function<std::string(const std::string& fileName)> DescribeBundleFile(
    std::shared_ptr<const Manifest> manifest);

// The info line saying which version of a package loads now read from, and
// where it came from ("the built-in package", "the cache", "the server").
void LogActiveVersion(const Manifest& manifest, const char* from);

struct ResourcePackage {
    std::string name;
    bool initialized = false;
    std::optional<InitPackageOperation> init;     // the first initialisation
    std::shared_ptr<const ContentLayout> layout;  // editor simulation
    TrustedManifest manifest;                     // the active manifest (modes 1-3)
    std::shared_ptr<ResourceBundleStore> bundles = std::make_shared<ResourceBundleStore>();
    std::optional<Cache> cache;  // host mode
    // Host mode: the check of the cached bundles of the active manifest,
    // started when it became active and finished by the downloader step.
    std::shared_ptr<BundleCheck> bundleCheck;
    // Host mode: what the cache lacks of the active manifest, found off the
    // main thread when it became active; taken by the next downloader made.
    std::shared_ptr<CacheScan> cacheScan;
    // Web mode: loads waiting for a bundle being fetched, by SHA-256.
    std::unordered_map<std::string, std::vector<std::function<void(const std::string& error)>>>
        fetching;
    // By address, looked up with the hash a load computes once for this and
    // the manifest's lookup both.
    AssetCache assets;
    // Synchronous loads: the verified readers of the active manifest's bundles
    // by bundle index, so a load takes no lock and hashes no 64-digit key.
    // Refilled from the store whenever the manifest or the store changes.
    // Weak, so a replaced manifest is not kept alive by them; a live weak
    // pointer with the current address names the current object.
    struct ReaderSlots {
        const Manifest* manifestAt = nullptr;
        std::weak_ptr<const Manifest> manifest;
        const ResourceBundleStore* storeAt = nullptr;
        std::weak_ptr<ResourceBundleStore> store;
        std::vector<std::shared_ptr<const BundleReader>> readers;
        // By the slot of the asset's address in the manifest's AddressLookup:
        // what a load of the asset needs, noted for all of a bundle's assets
        // when its reader is opened here, so a load touches this one small
        // record, not the manifest's (whose hash only an asset with one
        // needs): where it lies in its bundle's reader, which bundle, its
        // kind, whether the manifest hashes it, and its slot's fingerprint.
        // Kept by slot, so that a load finds it from its address's hash
        // alone, reads the bytes, and confirms the address meanwhile (nothing
        // is handed on before that) where the lookup's slot says it lies: that
        // location is copied here, so a load fetches one line of this table
        // and not the lookup's slot besides. Offset 0 (inside
        // the header, never an entry's) marks one not noted yet; so does an
        // entry beyond 4 GiB into its bundle or a bundle index beyond 24 bits
        // (those find their entry in the reader at every load).
        struct Span {
            uint32_t offset = 0;
            uint32_t size = 0;
            uint32_t fingerprint = 0;  // AddressIndex::Fingerprint
            uint32_t bundle : 24 = 0;
            uint32_t kind : 6 = 0;  // an AssetKind
            uint32_t hashed : 1 = 0;
            // A load hashed these bytes and found them the manifest's, and
            // the bundle's read lease has held since: a load that finds the
            // lease still intact after reading hands them on unhashed.
            uint32_t verified : 1 = 0;
            AddressIndex::Location address;  // of the lookup's slot
            uint32_t stored = 0;             // BundleEntry::stored: 0 for a raw entry
        };
        static_assert(sizeof(Span) == 32, "two records to a cache line, none across two");
        using SpanTable = std::vector<Span, LargePageAllocator<Span>>;
        SpanTable entries;
        // A zeroed table for the current manifest, filled on a worker when the
        // manifest arrived: the first load takes it instead of faulting in and
        // clearing megabytes on the main thread.
        SpanTable prepared;
    } readerSlots;
};

// What a load reads, taken on the main thread and handed to a worker.
struct LoadPlan {
    std::string package;
    std::string address;
    AssetKind kind = AssetKind::Bytes;
    std::shared_ptr<const ContentLayout> layout;  // editor: read the file
    // Otherwise: read the bundle; the manifest keeps *asset and *bundle alive.
    std::shared_ptr<const Manifest> manifest;
    const AssetInfo* asset = nullptr;
    const BundleInfo* bundle = nullptr;
    std::shared_ptr<ResourceBundleStore> bundles;
};

// The default package's cache opened ahead of its InitPackage
// (PrepareInitPackage), with what it was opened for.
struct PreparedPackage {
    std::string name;
    std::filesystem::path folder;
    std::string publicKey;
    std::mutex mutex;
    std::shared_ptr<CachedPackage> result;  // set once the worker is done
    // Run by the worker with the result when InitPackage awaits it.
    std::function<void(std::shared_ptr<CachedPackage>)> then;
};

// What a package's downloader is made from, taken on the main thread; the
// making (ResourceCachePlanning.cpp) may run on a worker.
struct DownloaderPlan {
    std::shared_ptr<const Manifest> manifest;
    std::shared_ptr<BundleCheck> check;
    std::shared_ptr<CacheScan> scan;
    std::optional<Cache> cache;
    DownloaderParams params;  // all but the files
};

// A downloader with what follows it: the patches it brings, applied once it
// is done, and what downloads whole the bundles they could not make.
struct PlannedDownload {
    std::shared_ptr<Downloader> downloader;
    std::vector<PatchStep> steps;
    std::vector<DownloadFile> whole;  // the downloader's other files
    // Steps whose patch the cache holds already (a run killed before it
    // applied them): counted as files to download, so that a boot that
    // skips an empty download still makes their bundles.
    int32_t patchesHeld = 0;
    std::optional<Cache> cache;
    DownloaderParams params;  // all but the files
};

struct ResourceModule::Impl {
    Impl(ResourceModuleParams p, engine::Engine& e);

    ResourceModuleParams params;
    engine::Engine& engine;
    // params.publicKey, parsed once when the module is made; when it cannot
    // be, publicKeyError says why (InitPackage reports it).
    std::optional<PublicKey> publicKey;
    std::string publicKeyError;
    // Seconds since 1970 UTC from the engine's clock, what expiry dates are
    // compared with. Main thread.
    int64_t UtcNow() const;
    engine::SteadyClock clock;
    std::string packageVersion;
    std::optional<ResourceDownloaderOperation> downloader;
    // Downloads begun by the module (the boot's and on-demand fetches); the
    // destructor abandons those still running.
    std::vector<std::weak_ptr<Downloader>> begun;
    void Track(const std::shared_ptr<Downloader>& downloader) {
        std::erase_if(begun, [](const auto& d) { return d.expired(); });
        begun.push_back(downloader);
    }
    std::map<std::string, ResourcePackage> packages;  // never erased from
    // The package a load or release named last: nearly all name the default
    // one, and it stays where it is in the map.
    ResourcePackage* lastPackage = nullptr;
    ResourcePackage* LoadedPackage(const std::string& name) {
        if (lastPackage && lastPackage->name == name)
            return lastPackage;
        const auto it = packages.find(name);
        return it == packages.end() ? nullptr : (lastPackage = &it->second);
    }
    std::shared_ptr<PreparedPackage> prepared;
    // The launch bookkeeping of the default package (ResourceLaunches.cpp).
    struct Launches {
        std::mutex mutex;
        std::condition_variable written;
        bool writing = false;
        std::string error;
        std::string version;  // of the attempt in progress
        bool open = false;
        bool ended = false;  // one attempt per run
    };
    std::shared_ptr<Launches> launches = std::make_shared<Launches>();
    std::jthread launchWriter;  // writes the attempt; joined when the module ends
    std::vector<LaunchReport> launchReports;
    // Host mode: the manifest active when the package was initialised (what
    // PlayCachedVersion goes back to when a newer one cannot be completed).
    TrustedManifest startManifest;
    // The active manifest expired (it is still played): when, in words.
    std::string activeExpired;
    // Posted completions check this before touching the module.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // Worker jobs in flight; the destructor waits for them.
    std::mutex jobsMutex;
    std::condition_variable jobsDone;
    int32_t jobs = 0;

    // --- helpers (ResourceModuleImpl.cpp) ---
    std::string PackageName(const std::string& name) const {
        return name.empty() ? params.packageName : name;
    }
    ResourcePackage& Package(const std::string& name);
    const ResourcePackage* FindPackage(const std::string& name) const;
    std::string HostUrl() const;
    // <host>/<package>, or empty when host is.
    static std::string PackageUrl(std::string host, const std::string& package);
    std::string FallbackHostUrl() const;
    // Runs job on the worker pool, then done on the main thread (skipped when
    // the module is gone by then).
    void RunOnWorker(std::function<void()> job, std::function<void()> done);
    // Runs job on the worker pool; the destructor waits for it.
    void RunDetached(std::function<void()> job);
    // The check of the package's cached bundles for its active manifest,
    // started now unless it runs already. Host mode.
    BundleCheck& CheckBundles(ResourcePackage& pkg);
    // The downloader of a package (ResourceCachePlanning.cpp): its plan, none
    // outside host mode or without a manifest; and the operation that drives
    // a downloader made from it (none: nothing to download), which becomes
    // the current downloader.
    std::optional<DownloaderPlan> PlanDownloader(const DownloaderLimits& limits,
                                                 const std::string& name);
    ResourceDownloaderOperation DriveDownloader(PlannedDownload planned);
    // Runs one downloader for op; `done` counts and bytes of earlier phases
    // are added to what it reports. Patches follow it, then the whole bundles
    // they could not make.
    void RunDownloadPhase(ResourceDownloaderOperation op, std::shared_ptr<PlannedDownload> planned,
                          int32_t doneCount, int64_t doneBytes);
    // Runs fn on the main thread in the next frame's completions, if alive.
    void Later(std::function<void()> fn);
    // Host mode: starts the scan of the cache for the package's active manifest.
    void ScanCache(ResourcePackage& pkg) const;
    // GET of <host>/<package>/<file> (with the query parameter, if any) as a
    // ServerRequest: retries, then the fallback host, all before deadline (on
    // clock), the body at most maxBytes.
    void FetchPackageFile(const std::string& package, const std::string& file,
                          const std::string& query, double deadline, int64_t maxBytes,
                          std::function<void(std::string body, std::string error)> done);

    // --- loads (ResourceLoads.cpp) ---
    // The plan of a load, or the error text why it cannot start; a missing
    // address sets *missing.
    std::optional<LoadPlan> Plan(const std::string& package, const std::string& address,
                                 AssetType type, std::string& error, bool* missing);
    void StartLoad(const std::string& package, const std::string& address, AssetType type,
                   std::function<void(AssetPtr, const std::string& error)> done);
    bool NeedsFetch(const LoadPlan& plan) const;
    // A synchronous load of the active manifest's asset `index` from its
    // verified bundle, through the package's reader slots; null when the
    // asset is not of the type asked for or its bundle may not be opened
    // here (the planned path then answers). Throws AssetMismatch or what the
    // store throws. Main thread.
    // `index` is set to the asset's once its address is confirmed. The
    // package's slots are current (CurrentSlots).
    AssetPtr ReadThroughSlots(ResourcePackage& pkg, uint64_t hash, const std::string& address,
                              AssetType type, int32_t& index);
    // The same for an asset noted a few slots from where its address's hash
    // leads; null when none is (ReadThroughSlots then looks it up).
    AssetPtr ReadFromNearbySlots(ResourcePackage& pkg, uint64_t hash, const std::string& address,
                                 AssetType type, int32_t& index);
    // The reader slots, emptied first when the manifest or store changed.
    ResourcePackage::ReaderSlots& CurrentSlots(ResourcePackage& pkg);
    // Called when the package's manifest changes; the table is ready long
    // before the game's first load, or the load clears one itself.
    void PrepareReaderSlots(ResourcePackage& pkg);
    // The verified reader of a bundle of the package's active manifest,
    // opened (and verified) on first use; null when a synchronous load may
    // not open it here. Throws what the store throws. Main thread.
    const BundleReader* OpenReader(ResourcePackage& pkg, int32_t bundle);
    // Forgets the bundle's reader and the entries resolved in it.
    void DropReader(ResourcePackage& pkg, int32_t bundle);
    void DownloadIntoCache(const std::string& package, const BundleInfo& bundle,
                           std::function<void(const std::string& error)> finish);
    void FetchBundleThenRead(LoadPlan plan,
                             std::function<void(AssetPtr, const std::string& error)> done);
    void ReadOnWorker(LoadPlan plan, std::function<void(AssetPtr, const std::string& error)> done);
    // Puts a freshly read asset into the cache (or takes the cached one) and
    // takes a reference.
    AssetPtr Retain(const std::string& package, AssetPtr asset);
    AssetPtr Retain(ResourcePackage& pkg, AssetPtr asset);
};

// Served bytes that are not the manifest's: the bundle changed after it was
// opened or checked.
struct AssetMismatch : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the asset's bytes (worker thread). Throws std::runtime_error; a
// bundle whose bytes fail their check is discarded from the plan's store.
AssetPtr ReadPlannedAsset(const LoadPlan& plan);
// Reads an asset out of a verified bundle's reader into memory once and checks
// that very buffer against the manifest's SHA-256 of the asset (when it has
// one), so what the caller gets (and may hand to the code loader) is exactly
// what was verified.
// Throws AssetMismatch, or std::runtime_error when it cannot be read.
AssetPtr ReadBundleAsset(const BundleReader& reader, const AssetInfo& info,
                         const std::string& package);
// The same for an entry already found in the reader; sha256 is the
// manifest's hash of the asset, null when it has none.
AssetPtr ReadBundleEntry(const BundleReader& reader, const BundleEntry& entry,
                         const std::string& address, uint64_t hash, AssetKind kind,
                         const Sha256Digest* sha256, const std::string& package);
// The asset of bytes read from the reader's entry, once checked as above.
AssetPtr CheckedAsset(const BundleReader& reader, AssetBytes::Ptr bytes, size_t size,
                      const std::string& address, uint64_t hash, AssetKind kind,
                      const Sha256Digest* sha256, const std::string& package);

}  // namespace manna::assets

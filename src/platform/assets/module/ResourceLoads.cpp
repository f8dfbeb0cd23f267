// The resource module's loads: planning on the main thread, reading on the
// worker pool, the asset cache with its references, and built-in resources.

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/assets/format/Sha256.h"
#include "platform/assets/module/ResourceModuleImpl.h"
#include "platform/core/JsonDepth.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Log.h"

namespace manna::assets {

namespace fs = std::filesystem;

namespace {

bool Suits(AssetKind kind, AssetType type) {
    switch (type) {
        case AssetType::SceneTemplate:
            return kind == AssetKind::SceneTemplate;
        case AssetType::Font:
            return kind == AssetKind::Font;
        default:
            return true;
    }
}

std::string LoadFailure(const std::string& address, const std::string& reason) {
    return fmt::format("Failed to load asset '{}': {}", address, reason);
}

std::runtime_error NoEntry(const BundleReader& reader) {
    return std::runtime_error(fmt::format("bundle '{}' has no entry for it", reader.DisplayName()));
}

}  // namespace

AssetPtr ReadPlannedAsset(const LoadPlan& plan) {
    if (plan.layout) {
        auto bytes = plan.layout->ReadAsset(plan.address);
        if (!bytes)
            throw std::runtime_error("the content folder has no such asset");
        return AssetCheck::Authored(plan.address, plan.kind, std::move(*bytes), plan.package);
    }
    try {
        return ReadBundleAsset(*plan.bundles->Reader(*plan.bundle), *plan.asset, plan.package);
    } catch (const AssetMismatch&) {
        plan.bundles->Discard(*plan.bundle);
        throw;
    }
}

AssetPtr ReadBundleAsset(const BundleReader& reader, const AssetInfo& info,
                         const std::string& package) {
    const BundleEntry* entry = reader.Find(info.address);
    if (!entry)
        throw NoEntry(reader);
    return ReadBundleEntry(reader, *entry, info.address, AddressIndex::Hash(info.address),
                           info.kind, info.sha256 ? &*info.sha256 : nullptr, package);
}

AssetPtr ReadBundleEntry(const BundleReader& reader, const BundleEntry& entry,
                         const std::string& address, uint64_t hash, AssetKind kind,
                         const Sha256Digest* sha256, const std::string& package) {
    // Storage is not zero-filled: every byte is read from the bundle, then
    // checked here, in the buffer the asset keeps (for the kinds the manifest
    // hashes; the others rely on the bundle's check).
    auto bytes = AssetBytes::Take(entry.size);
    reader.ReadInto(entry, bytes.get(), address);
    return CheckedAsset(reader, std::move(bytes), entry.size, address, hash, kind, sha256, package);
}

AssetPtr CheckedAsset(const BundleReader& reader, AssetBytes::Ptr bytes, size_t size,
                      const std::string& address, uint64_t hash, AssetKind kind,
                      const Sha256Digest* sha256, const std::string& package) {
    auto asset =
        AssetCheck::FromBundle(address, hash, kind, std::move(bytes), size, sha256, package);
    if (!asset)
        throw AssetMismatch(fmt::format(
            "its bytes in bundle '{}' do not match the manifest's SHA-256 (changed on disk?)",
            reader.DisplayName()));
    return asset;
}

std::optional<LoadPlan> ResourceModule::Impl::Plan(const std::string& package,
                                                   const std::string& address, AssetType type,
                                                   std::string& error, bool* missing) {
    const ResourcePackage* pkg = FindPackage(package);
    if (!pkg || !pkg->initialized) {
        error = LoadFailure(address, fmt::format("package '{}' is not initialised", package));
        return std::nullopt;
    }
    LoadPlan plan;
    plan.package = package;
    plan.address = address;
    const AssetInfo* info = nullptr;
    if (pkg->layout) {
        const auto* content = pkg->layout->FindAsset(address);
        if (content)
            info = &content->info;
        plan.layout = pkg->layout;
    } else if (pkg->manifest) {
        info = pkg->manifest->FindAsset(address);
        if (info) {
            plan.asset = info;
            plan.bundle = &pkg->manifest->BundleOf(*info);
        }
        plan.manifest = pkg->manifest;
        plan.bundles = pkg->bundles;
    } else {
        error = LoadFailure(address, fmt::format("package '{}' has no active manifest", package));
        return std::nullopt;
    }
    if (!info) {
        if (missing)
            *missing = true;
        error = LoadFailure(address,
                            fmt::format("package '{}' has no asset with this address", package));
        return std::nullopt;
    }
    plan.kind = info->kind;
    if (!Suits(plan.kind, type)) {
        error = LoadFailure(address, fmt::format("it is a '{}' asset, not a {}",
                                                 KindText(plan.kind), ToString(type)));
        return std::nullopt;
    }
    return plan;
}

AssetPtr ResourceModule::Impl::Retain(const std::string& package, AssetPtr asset) {
    return Retain(Package(package), std::move(asset));
}

AssetPtr ResourceModule::Impl::Retain(ResourcePackage& pkg, AssetPtr asset) {
    CachedAsset& entry = pkg.assets.Hold(std::move(asset));
    ++entry.references;
    return entry.asset;
}

void ResourceModule::Impl::StartLoad(const std::string& package, const std::string& address,
                                     AssetType type,
                                     std::function<void(AssetPtr, const std::string&)> done) {
    if (const auto* pkg = FindPackage(package)) {
        const auto* held = pkg->assets.Find(address, AddressIndex::Hash(address));
        if (held && Suits(held->asset->kind(), type)) {
            Later([this, package, asset = held->asset, done] { done(Retain(package, asset), {}); });
            return;
        }
    }
    std::string error;
    auto plan = Plan(package, address, type, error, nullptr);
    if (!plan) {
        Later([done, error] { done(nullptr, error); });
        return;
    }
    if (NeedsFetch(*plan))
        FetchBundleThenRead(std::move(*plan), std::move(done));
    else
        ReadOnWorker(std::move(*plan), std::move(done));
}

void ResourceModule::Impl::ReadOnWorker(LoadPlan plan,
                                        std::function<void(AssetPtr, const std::string&)> done) {
    auto asset = std::make_shared<AssetPtr>();
    auto error = std::make_shared<std::string>();
    const std::string package = plan.package;
    RunOnWorker(
        [plan = std::move(plan), asset, error] {
            try {
                *asset = ReadPlannedAsset(plan);
            } catch (const std::exception& e) {
                *error = LoadFailure(plan.address, e.what());
            }
        },
        [this, package, asset, error, done] {
            if (*asset)
                done(Retain(package, *asset), {});
            else
                done(nullptr, *error);
        });
}

bool ResourceModule::Impl::NeedsFetch(const LoadPlan& plan) const {
    if (!plan.bundle || plan.bundles->IsOpen(*plan.bundle))
        return false;
    if (params.playMode == PlayMode::WebPlayMode)
        return true;
    // Host mode fetches a missing bundle only when updates may happen while
    // the game runs; otherwise the boot's downloader must have brought it.
    if (params.playMode != PlayMode::HostPlayMode || !params.updatableWhilePlaying)
        return false;
    const auto* pkg = FindPackage(plan.package);
    return pkg && pkg->cache && !pkg->cache->HasBundle(plan.bundle->sha256, plan.bundle->size);
}

void ResourceModule::Impl::DownloadIntoCache(const std::string& package, const BundleInfo& bundle,
                                             std::function<void(const std::string&)> finish) {
    const ResourcePackage& pkg = Package(package);
    DownloaderParams p;
    p.files.push_back({bundle.file, bundle.size, bundle.sha256});
    p.mainUrl = PackageUrl(HostUrl(), package);
    p.fallbackUrl = PackageUrl(FallbackHostUrl(), package);
    if (p.fallbackUrl == p.mainUrl)
        p.fallbackUrl.clear();
    p.maxConcurrent = 1;
    p.describeFile = DescribeBundleFile(pkg.manifest);
    p.retry = params.downloader.retry;
    p.timeoutSeconds = params.downloader.timeoutSeconds;
    p.backoffSeconds = params.downloader.backoffSeconds;
    p.maxRetryAfterSeconds = params.downloader.maxRetryAfterSeconds;
    auto downloader = Downloader::Create(*pkg.cache, std::move(p));
    Track(downloader);
    downloader->Begin();
    std::weak_ptr<bool> weak = alive;
    downloader->completion().Then([downloader, finish, weak, file = bundle.file] {
        auto a = weak.lock();
        if (!a || !*a)
            return;
        if (downloader->status() == DownloadStatus::Succeeded)
            return finish({});
        finish(fmt::format("bundle '{}' cannot be downloaded: {}", file, downloader->error()));
    });
}

// Web play mode brings the bundle into memory, host mode (updatable while
// playing) into the cache; either way once, verified, serving every load
// waiting for it.
void ResourceModule::Impl::FetchBundleThenRead(
    LoadPlan plan, std::function<void(AssetPtr, const std::string&)> done) {
    const BundleInfo bundle = *plan.bundle;
    ResourcePackage& pkg = Package(plan.package);
    auto& waiters = pkg.fetching[bundle.sha256];
    const bool first = waiters.empty();
    waiters.push_back([this, plan, done](const std::string& error) {
        if (!error.empty())
            return done(nullptr, LoadFailure(plan.address, error));
        ReadOnWorker(plan, done);
    });
    if (!first)
        return;
    const std::string package = plan.package;
    auto finish = [this, package, sha = bundle.sha256](const std::string& error) {
        auto& fetching = Package(package).fetching;
        auto list = std::move(fetching[sha]);
        fetching.erase(sha);
        for (auto& w : list)
            w(error);
    };
    if (params.playMode == PlayMode::HostPlayMode) {
        DownloadIntoCache(package, bundle, finish);
        return;
    }
    FetchPackageFile(
        package, bundle.file, {}, clock.Now() + params.downloader.timeoutSeconds, bundle.size,
        [this, bundle, store = plan.bundles, finish](std::string body, std::string error) {
            if (!error.empty())
                return finish(
                    fmt::format("bundle '{}' cannot be downloaded: {}", bundle.file, error));
            auto bytes = std::make_shared<const std::string>(std::move(body));
            auto verifyError = std::make_shared<std::string>();
            RunOnWorker(
                [bundle, store, bytes, verifyError] {
                    try {
                        store->AddBytes(bundle, bytes);
                    } catch (const std::exception& e) {
                        *verifyError = e.what();
                    }
                },
                [finish, verifyError] { finish(*verifyError); });
        });
}

// --- public loads ---

tasks::Completion<AssetPtr> ResourceModule::LoadAssetAsync(const std::string& address,
                                                           AssetType type,
                                                           const std::string& packageName) {
    tasks::Completion<AssetPtr> completion;
    impl_->StartLoad(impl_->PackageName(packageName), address, type,
                     [completion](AssetPtr asset, const std::string& error) mutable {
                         if (!asset)
                             framework::Log::Warning(error);
                         completion.Resolve(std::move(asset));
                     });
    return completion;
}

void ResourceModule::LoadAssetAsync(const std::string& address, AssetType type,
                                    const LoadAssetCallbacks& callbacks, std::any userData,
                                    const std::string& packageName) {
    const double start = impl_->clock.Now();
    impl_->StartLoad(
        impl_->PackageName(packageName), address, type,
        [this, address, callbacks, userData, start](AssetPtr asset, const std::string& error) {
            if (asset) {
                const auto duration = static_cast<float>(impl_->clock.Now() - start);
                if (callbacks.success)
                    callbacks.success(address, asset, duration, userData);
            } else if (callbacks.failure) {
                callbacks.failure(address, OperationStatus::Failed, error, userData);
            }
        });
}

void ResourceModule::LoadAssetAsync(const std::string& address,
                                    std::function<void(AssetPtr)> callback, AssetType type,
                                    const std::string& packageName) {
    impl_->StartLoad(impl_->PackageName(packageName), address, type,
                     [callback](AssetPtr asset, const std::string& error) {
                         if (!asset)
                             framework::Log::Warning(error);
                         if (callback)
                             callback(std::move(asset));
                     });
}

namespace {

using Span = ResourcePackage::ReaderSlots::Span;

constexpr int32_t kMaxSpanBundle = (1 << 24) - 1;

// Empty (not noted) when the entry or bundle lies beyond what a span holds.
Span ReaderSpanFor(const BundleEntry& entry, const AssetInfo& asset, uint32_t fingerprint,
                   const AddressIndex::Location& address) {
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    if (entry.offset > kMax || entry.size > kMax || entry.stored > kMax ||
        asset.bundle > kMaxSpanBundle)
        return {};
    Span span;
    span.offset = static_cast<uint32_t>(entry.offset);
    span.size = static_cast<uint32_t>(entry.size);
    span.stored = static_cast<uint32_t>(entry.stored);
    span.fingerprint = fingerprint;
    span.bundle = static_cast<uint32_t>(asset.bundle);
    span.kind = static_cast<uint32_t>(asset.kind);
    span.hashed = asset.sha256.has_value();
    span.address = address;
    return span;
}

// Whether the weak pointer was taken from this very shared one, by their
// control blocks (without reading them, as expired() would on every load):
// the weak pointer keeps its block alive, so no object made later has it.
template <typename T>
bool SameOwner(const std::weak_ptr<T>& weak, const std::shared_ptr<T>& shared) {
    return !weak.owner_before(shared) && !shared.owner_before(weak);
}

// Records are looked for this many slots from where the hash leads: most
// addresses lie in their first slot, nearly all within a few.
constexpr size_t kNearSlots = 4;

}  // namespace

ResourcePackage::ReaderSlots& ResourceModule::Impl::CurrentSlots(ResourcePackage& pkg) {
    auto& slots = pkg.readerSlots;
    if (slots.manifestAt != pkg.manifest.get() ||
        !SameOwner(slots.manifest, pkg.manifest.shared()) || slots.storeAt != pkg.bundles.get() ||
        !SameOwner(slots.store, pkg.bundles)) {
        slots.manifestAt = pkg.manifest.get();
        slots.manifest = pkg.manifest.shared();
        slots.storeAt = pkg.bundles.get();
        slots.store = pkg.bundles;
        slots.readers.assign(pkg.manifest ? pkg.manifest->Bundles().size() : 0, nullptr);
        const size_t slotCount = pkg.manifest ? pkg.manifest->AddressLookup().SlotCount() : 0;
        if (slots.prepared.size() == slotCount && slotCount > 0)
            slots.entries = std::move(slots.prepared);
        else
            slots.entries.assign(slotCount, {});
        slots.prepared = {};
    }
    return slots;
}

void ResourceModule::Impl::PrepareReaderSlots(ResourcePackage& pkg) {
    if (!pkg.manifest)
        return;
    using SpanTable = ResourcePackage::ReaderSlots::SpanTable;
    auto table = std::make_shared<SpanTable>();
    RunOnWorker(
        [table, slotCount = pkg.manifest->AddressLookup().SlotCount()] {
            table->assign(slotCount, {});
        },
        [this, table, name = pkg.name] {
            // Only ever a zeroed table: CurrentSlots takes it when its size
            // is the current manifest's, so a stale one is merely unused.
            const auto found = packages.find(name);
            if (found == packages.end())
                return;
            ResourcePackage& current = found->second;
            auto& slots = current.readerSlots;
            const bool alreadySet = slots.manifestAt == current.manifest.get() &&
                                    !slots.manifest.expired() && !slots.entries.empty();
            if (!alreadySet)
                slots.prepared = std::move(*table);
        });
}

const BundleReader* ResourceModule::Impl::OpenReader(ResourcePackage& pkg, int32_t bundle) {
    auto& slots = pkg.readerSlots;
    if (bundle < 0 || static_cast<size_t>(bundle) >= slots.readers.size())
        return nullptr;
    auto& reader = slots.readers[bundle];
    if (!reader) {
        const BundleInfo& info = pkg.manifest->Bundles()[bundle];
        // Web mode fetches bundles only through asynchronous loads.
        if (params.playMode == PlayMode::WebPlayMode && !pkg.bundles->IsOpen(info))
            return nullptr;
        reader = pkg.bundles->Reader(info);  // opens and verifies, or throws
        // Where each of the bundle's assets lies is noted now, with the entry
        // table at hand, so that no first load of one looks its name up there.
        const auto& assets = pkg.manifest->Assets();
        const AddressIndex& lookup = pkg.manifest->AddressLookup();
        for (const BundleEntry& entry : reader->Entries()) {
            size_t slot = 0;
            const uint64_t hash = AddressIndex::Hash(entry.name);
            const int32_t index = lookup.Find(entry.name, hash, &slot);
            if (index >= 0 && assets[index].bundle == bundle)
                slots.entries[slot] = ReaderSpanFor(
                    entry, assets[index], AddressIndex::Fingerprint(hash), lookup.LocationAt(slot));
        }
    }
    return reader.get();
}

AssetPtr ResourceModule::Impl::ReadFromNearbySlots(ResourcePackage& pkg, uint64_t hash,
                                                   const std::string& address, AssetType type,
                                                   int32_t& index) {
    auto& slots = pkg.readerSlots;
    const AddressIndex& lookup = pkg.manifest->AddressLookup();
    const size_t mask = slots.entries.size() - 1;
    const uint32_t fingerprint = AddressIndex::Fingerprint(hash);
    for (size_t near = 0; near < kNearSlots; ++near) {
        const size_t slot = (lookup.FirstSlot(hash) + near) & mask;
        const Span span = slots.entries[slot];
        if (span.offset == 0 || span.fingerprint != fingerprint)
            continue;
        const auto kind = static_cast<AssetKind>(span.kind);
        const BundleReader* reader = slots.readers[span.bundle].get();
        if (!reader || !Suits(kind, type))
            return nullptr;
        // The bytes are read before the address is confirmed, so that the
        // slot's address arrives meanwhile; they go nowhere unless it is this
        // one, and are checked only then.
        lookup.PrefetchAddress(span.address);
        auto bytes = AssetBytes::Take(span.size);
        try {
            reader->ReadInto({{}, span.offset, span.size, span.stored}, bytes.get(), address);
        } catch (const std::exception&) {
            index = lookup.IndexAt(span.address, address);
            if (index < 0)
                return nullptr;
            throw;
        }
        index = lookup.IndexAt(span.address, address);
        if (index < 0)
            return nullptr;  // another address with the same fingerprint
        // Checked after the read: an intact lease means nothing was written
        // to the file since the bytes were verified here.
        const bool known = span.verified && reader->Intact();
        const AssetInfo* info = span.hashed && !known ? &pkg.manifest->Assets()[index] : nullptr;
        auto asset = CheckedAsset(*reader, std::move(bytes), span.size, address, hash, kind,
                                  info ? &*info->sha256 : nullptr, pkg.name);
        if (info && reader->Intact())
            slots.entries[slot].verified = 1;
        return Retain(pkg, std::move(asset));
    }
    return nullptr;
}

AssetPtr ResourceModule::Impl::ReadThroughSlots(ResourcePackage& pkg, uint64_t hash,
                                                const std::string& address, AssetType type,
                                                int32_t& index) {
    auto& slots = pkg.readerSlots;
    const AddressIndex& lookup = pkg.manifest->AddressLookup();
    if (slots.entries.empty() || slots.entries.size() != lookup.SlotCount())
        return nullptr;
    if (auto asset = ReadFromNearbySlots(pkg, hash, address, type, index))
        return asset;
    size_t slot = 0;
    index = lookup.Find(address, hash, &slot);
    if (index < 0)
        return nullptr;
    const AssetInfo& info = pkg.manifest->Assets()[index];
    const auto kind = static_cast<AssetKind>(info.kind);
    if (!Suits(kind, type))
        return nullptr;
    const BundleReader* reader = OpenReader(pkg, info.bundle);
    if (!reader)
        return nullptr;
    const Span span = slots.entries[slot];  // noted when the reader was opened
    BundleEntry entry{{}, span.offset, span.size, span.stored};
    if (span.offset == 0) {
        const BundleEntry* found = reader->Find(info.address);
        if (!found)
            throw NoEntry(*reader);
        entry = {{}, found->offset, found->size, found->stored};
        slots.entries[slot] =
            ReaderSpanFor(entry, info, AddressIndex::Fingerprint(hash), lookup.LocationAt(slot));
    }
    auto asset = ReadBundleEntry(*reader, entry, address, hash, kind,
                                 info.sha256 ? &*info.sha256 : nullptr, pkg.name);
    if (info.sha256 && slots.entries[slot].offset != 0 && reader->Intact())
        slots.entries[slot].verified = 1;
    return Retain(pkg, std::move(asset));
}

void ResourceModule::Impl::DropReader(ResourcePackage& pkg, int32_t bundle) {
    auto& slots = pkg.readerSlots;
    slots.readers[bundle].reset();
    for (auto& span : slots.entries)
        if (span.offset != 0 && span.bundle == bundle)
            span = {};
}

AssetPtr ResourceModule::LoadAssetSync(const std::string& address, AssetType type,
                                       const std::string& packageName) {
    const std::string& package = packageName.empty() ? impl_->params.packageName : packageName;
    ResourcePackage* found = impl_->LoadedPackage(package);
    if (found) {
        ResourcePackage& pkg = *found;
        // The address is hashed once. The usual case is an asset of the
        // active manifest, read from its verified bundle: where its record
        // by slot lies follows from the hash, and that record (which says
        // where the address lies, so the manifest's slot is not needed) is
        // fetched while the asset cache is looked at. Anything else takes the
        // planned path below.
        const uint64_t hash = AddressIndex::Hash(address);
        const bool manifestAsset = pkg.initialized && !pkg.layout && pkg.manifest;
        if (manifestAsset) {
            const AddressIndex& lookup = pkg.manifest->AddressLookup();
            const auto& slots = impl_->CurrentSlots(pkg);  // current for ReadThroughSlots too
            if (lookup.SlotCount() > 0 && slots.entries.size() == lookup.SlotCount()) {
                __builtin_prefetch(&slots.entries[lookup.FirstSlot(hash)]);
            }
        }
        const CachedAsset* held = pkg.assets.Find(address, hash);
        if (held && Suits(held->asset->kind(), type))
            return impl_->Retain(pkg, held->asset);
        if (manifestAsset) {
            int32_t index = -1;
            try {
                if (auto asset = impl_->ReadThroughSlots(pkg, hash, address, type, index))
                    return asset;
            } catch (const AssetMismatch& e) {
                const AssetInfo& info = pkg.manifest->Assets()[index];
                impl_->DropReader(pkg, info.bundle);
                pkg.bundles->Discard(pkg.manifest->BundleOf(info));
                throw ResourceError(LoadFailure(address, e.what()));
            } catch (const std::exception& e) {
                throw ResourceError(LoadFailure(address, e.what()));
            }
        }
    }
    std::string error;
    bool missing = false;
    auto plan = impl_->Plan(package, address, type, error, &missing);
    if (!plan) {
        if (missing)
            return nullptr;
        throw ResourceError(error);
    }
    if (plan->bundle && impl_->params.playMode == PlayMode::WebPlayMode &&
        !plan->bundles->IsOpen(*plan->bundle))
        throw ResourceError(LoadFailure(
            address, fmt::format("bundle '{}' is not downloaded yet (load it asynchronously first)",
                                 plan->bundle->file)));
    try {
        return impl_->Retain(*found, ReadPlannedAsset(*plan));
    } catch (const std::exception& e) {
        throw ResourceError(LoadFailure(address, e.what()));
    }
}

engine::SceneObject* ResourceModule::InstantiateAsset(const std::string& address,
                                                      engine::SceneObject* parent,
                                                      const std::string& packageName) {
    AssetPtr asset = LoadAssetSync(address, AssetType::SceneTemplate, packageName);
    if (!asset)
        return nullptr;
    struct Release {
        ResourceModule* module;
        AssetPtr asset;
        ~Release() { module->UnloadAsset(asset); }
    } release{this, asset};
    if (auto deep = core::CheckJsonDepth(asset->text()))
        throw ResourceError(
            fmt::format("Failed to instantiate '{}': malformed template: {}", address, *deep));
    nlohmann::json description;
    try {
        description = nlohmann::json::parse(asset->text());
    } catch (const std::exception& e) {
        throw ResourceError(
            fmt::format("Failed to instantiate '{}': malformed template: {}", address, e.what()));
    }
    try {
        return impl_->engine.Instantiate(description, parent);
    } catch (const std::exception& e) {
        throw ResourceError(fmt::format("Failed to instantiate '{}': {}", address, e.what()));
    }
}

void ResourceModule::UnloadAsset(const AssetPtr& asset) {
    if (!asset)
        return;
    ResourcePackage* pkg = impl_->LoadedPackage(asset->package());
    if (!pkg)
        return;
    CachedAsset* held = pkg->assets.Find(*asset);
    if (!held)
        return;
    if (--held->references <= 0)
        pkg->assets.Erase(*held);
}

int32_t ResourceModule::CachedReferenceCount(const std::string& address,
                                             const std::string& packageName) const {
    const auto* pkg = impl_->FindPackage(impl_->PackageName(packageName));
    if (!pkg)
        return 0;
    const auto* held = pkg->assets.Find(address, AddressIndex::Hash(address));
    return held ? held->references : 0;
}

// --- built-in resources ---

namespace {

bool SuitsBuiltin(AssetKind kind, AssetType type) {
    // Built-in scene templates may be plain JSON files.
    if (type == AssetType::SceneTemplate)
        return kind == AssetKind::SceneTemplate || kind == AssetKind::Text;
    return Suits(kind, type);
}

std::vector<fs::path> BuiltinCandidates(const fs::path& target) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (fs::is_regular_file(target, ec))
        out.push_back(target);
    const std::string leaf = target.filename().string();
    for (const auto& entry : fs::directory_iterator(target.parent_path(), ec)) {
        if (!entry.is_regular_file(ec))
            continue;
        if (entry.path().stem().string() == leaf)
            out.push_back(entry.path());
    }
    std::sort(out.begin() + (out.empty() || out.front() != target ? 0 : 1), out.end());
    return out;
}

}  // namespace

AssetPtr ResourceModule::LoadBuiltinResource(const engine::Engine& engine, const std::string& path,
                                             AssetType type) {
    if (engine.resourcesFolder().empty() || CheckAddress(path))
        return nullptr;
    for (const auto& file : BuiltinCandidates(fs::path(engine.resourcesFolder()) / path)) {
        const AssetKind kind = DefaultKindFor(file.filename().string());
        if (!SuitsBuiltin(kind, type))
            continue;
        std::ifstream in(file, std::ios::binary);
        if (!in)
            continue;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return std::make_shared<const Asset>(path, kind, bytes.str());
    }
    return nullptr;
}

}  // namespace manna::assets

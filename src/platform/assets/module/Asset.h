#pragma once
// A loaded asset: its address, its name (the last segment of the address,
// "Code/GameLogic.dll" -> "GameLogic.dll"), its kind as the manifest records
// it, and its bytes. Immutable once loaded, so it may be shared freely; the
// resource module keeps one per address in its asset cache until released.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/assets/format/Manifest.h"
#include "platform/assets/module/AssetBytes.h"
#include "platform/code/VerifiedBytes.h"

namespace manna::assets {

// What a load asks for. Object accepts any asset; the others check the kind.
enum class AssetType : int32_t {
    Object = 0,         // the engine's base object type: any asset
    TextAsset = 1,      // any asset, read as text or raw bytes
    SceneTemplate = 2,  // a scene-object template (JSON scene description)
    Font = 3,           // a font file
};
std::string ToString(AssetType type);

class Asset {
public:
    // An asset whose bytes nobody checked (a built-in resource): verified()
    // is null. Only AssetCheck makes verified ones.
    Asset(std::string address, AssetKind kind, std::string bytes, std::string package = {});
    // Takes size bytes of storage the caller has filled (allocated with
    // std::make_unique_for_overwrite, so never zero-filled first).
    Asset(std::string address, AssetKind kind, std::unique_ptr<char[]> bytes, size_t size,
          std::string package = {});
    // The same for storage of AssetBytes::Take(size), given back when the
    // asset is destroyed, and the address's AddressIndex::Hash known already.
    Asset(std::string address, uint64_t addressHash, AssetKind kind, AssetBytes::Ptr bytes,
          size_t size, std::string package = {});
    Asset(const Asset&) = delete;
    Asset& operator=(const Asset&) = delete;

    const std::string& address() const { return address_; }
    // AddressIndex::Hash(address()), which the resource module's asset cache
    // is keyed by: a release finds the asset's entry without hashing again.
    uint64_t addressHash() const { return addressHash_; }
    const std::string& name() const { return name_; }
    AssetKind kind() const { return kind_; }
    const std::string& package() const { return package_; }

    // Raw bytes (a text asset's text, a code module's image).
    std::string_view bytes() const { return view_; }
    std::string_view text() const { return view_; }
    int64_t size() const { return static_cast<int64_t>(view_.size()); }

    // True when the bytes came from a bundle whose size and SHA-256 matched a
    // manifest the trust gate admitted (or, in editor simulation, from the
    // authored content folder).
    bool fromVerifiedBundle() const { return fromVerifiedBundle_; }
    // The bytes as the code and metadata loaders take them: set only when the
    // SHA-256 of this very buffer matched the admitted manifest's (or they are
    // the authored content's); null otherwise, also for an asset of a bundle
    // that passed its check but has no hash of its own in the manifest.
    const code::VerifiedBytes* verified() const { return verified_ ? &*verified_ : nullptr; }

private:
    friend class AssetCheck;

    std::string address_;
    uint64_t addressHash_;
    std::string name_;
    AssetKind kind_;
    std::string owned_;        // bytes handed over as a string
    AssetBytes::Ptr storage_;  // or as raw storage
    std::string_view view_;
    bool fromVerifiedBundle_ = false;
    std::optional<code::VerifiedBytes> verified_;
    std::string package_;
};

// The only maker of verified assets: it compares the SHA-256 of the very
// buffer an asset keeps with the admitted manifest's. Any thread.
class AssetCheck {
public:
    // The asset of bytes read from a verified bundle. sha256 is the admitted
    // manifest's hash of the asset, null when it has none: the asset is then
    // from a verified bundle but not verified() itself. Null when the hash
    // differs.
    static std::shared_ptr<const Asset> FromBundle(std::string address, uint64_t addressHash,
                                                   AssetKind kind, AssetBytes::Ptr bytes,
                                                   size_t size, const Sha256Digest* sha256,
                                                   std::string package);
    // The authored content folder's own file, in editor simulation.
    static std::shared_ptr<const Asset> Authored(std::string address, AssetKind kind,
                                                 std::string bytes, std::string package);

private:
    // Marks a fresh asset as from a verified bundle, and verified() when its
    // buffer was checked.
    static std::shared_ptr<const Asset> Vouch(std::unique_ptr<Asset> asset, bool checked);
};

using AssetPtr = std::shared_ptr<const Asset>;

}  // namespace manna::assets

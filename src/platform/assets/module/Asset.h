#pragma once
// A loaded asset: its address, its name (the last segment of the address,
// "Code/GameLogic.dll" -> "GameLogic.dll"), its kind as the manifest records
// it, and its bytes. Immutable once loaded, so it may be shared freely; the
// resource module keeps one per address in its asset cache until released.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/assets/format/Manifest.h"
#include "platform/assets/module/AssetBytes.h"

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
    Asset(std::string address, AssetKind kind, std::string bytes, bool fromVerifiedBundle,
          std::string package = {});
    // Takes size bytes of storage the caller has filled (allocated with
    // std::make_unique_for_overwrite, so never zero-filled first).
    Asset(std::string address, AssetKind kind, std::unique_ptr<char[]> bytes, size_t size,
          bool fromVerifiedBundle, std::string package = {});
    // The same for storage of AssetBytes::Take(size), given back when the
    // asset is destroyed, and the address's AddressIndex::Hash known already.
    Asset(std::string address, uint64_t addressHash, AssetKind kind, AssetBytes::Ptr bytes,
          size_t size, bool fromVerifiedBundle, std::string package = {});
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
    // manifest whose signature verified (or, in editor simulation, from the
    // authored content folder). The code loader loads modules only from such.
    bool fromVerifiedBundle() const { return verified_; }

private:
    std::string address_;
    uint64_t addressHash_;
    std::string name_;
    AssetKind kind_;
    std::string owned_;        // bytes handed over as a string
    AssetBytes::Ptr storage_;  // or as raw storage
    std::string_view view_;
    bool verified_;
    std::string package_;
};

using AssetPtr = std::shared_ptr<const Asset>;

}  // namespace manna::assets

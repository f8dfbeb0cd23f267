#include "platform/assets/module/Asset.h"

#include <cstring>

namespace manna::assets {

std::string ToString(AssetType type) {
    switch (type) {
        case AssetType::Object:
            return "Object";
        case AssetType::TextAsset:
            return "TextAsset";
        case AssetType::SceneTemplate:
            return "SceneTemplate";
        case AssetType::Font:
            return "Font";
    }
    return std::to_string(static_cast<int32_t>(type));
}

namespace {
std::string LastSegment(const std::string& address) {
    const void* slash = ::memrchr(address.data(), '/', address.size());
    if (!slash)
        return address;
    const size_t start = static_cast<const char*>(slash) - address.data() + 1;
    return std::string(address.data() + start, address.size() - start);
}
}  // namespace

Asset::Asset(std::string address, AssetKind kind, std::string bytes, std::string package)
    : address_(std::move(address)),
      addressHash_(AddressIndex::Hash(address_)),
      name_(LastSegment(address_)),
      kind_(kind),
      owned_(std::move(bytes)),
      view_(owned_),
      package_(std::move(package)) {}

Asset::Asset(std::string address, AssetKind kind, std::unique_ptr<char[]> bytes, size_t size,
             std::string package)
    : address_(std::move(address)),
      addressHash_(AddressIndex::Hash(address_)),
      name_(LastSegment(address_)),
      kind_(kind),
      storage_(AssetBytes::Adopt(std::move(bytes))),
      view_(storage_.get(), size),
      package_(std::move(package)) {}

Asset::Asset(std::string address, uint64_t addressHash, AssetKind kind, AssetBytes::Ptr bytes,
             size_t size, std::string package)
    : address_(std::move(address)),
      addressHash_(addressHash),
      name_(LastSegment(address_)),
      kind_(kind),
      storage_(std::move(bytes)),
      view_(storage_.get(), size),
      package_(std::move(package)) {}

std::shared_ptr<const Asset> AssetCheck::Vouch(std::unique_ptr<Asset> asset, bool checked) {
    asset->fromVerifiedBundle_ = true;
    if (checked)
        asset->verified_ = code::VerifiedBytes(
            asset->name_,
            {reinterpret_cast<const uint8_t*>(asset->view_.data()), asset->view_.size()});
    return asset;
}

std::shared_ptr<const Asset> AssetCheck::FromBundle(std::string address, uint64_t addressHash,
                                                    AssetKind kind, AssetBytes::Ptr bytes,
                                                    size_t size, const Sha256Digest* sha256,
                                                    std::string package) {
    // The hash of the buffer the asset keeps, not of a copy: what the loaders
    // get is exactly what was compared.
    if (sha256 && Sha256::Of({bytes.get(), size}) != *sha256)
        return nullptr;
    return Vouch(std::make_unique<Asset>(std::move(address), addressHash, kind, std::move(bytes),
                                         size, std::move(package)),
                 sha256 != nullptr);
}

std::shared_ptr<const Asset> AssetCheck::Authored(std::string address, AssetKind kind,
                                                  std::string bytes, std::string package) {
    return Vouch(
        std::make_unique<Asset>(std::move(address), kind, std::move(bytes), std::move(package)),
        true);
}

}  // namespace manna::assets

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

Asset::Asset(std::string address, AssetKind kind, std::string bytes, bool fromVerifiedBundle,
             std::string package)
    : address_(std::move(address)),
      addressHash_(AddressIndex::Hash(address_)),
      name_(LastSegment(address_)),
      kind_(kind),
      owned_(std::move(bytes)),
      view_(owned_),
      verified_(fromVerifiedBundle),
      package_(std::move(package)) {}

Asset::Asset(std::string address, AssetKind kind, std::unique_ptr<char[]> bytes, size_t size,
             bool fromVerifiedBundle, std::string package)
    : address_(std::move(address)),
      addressHash_(AddressIndex::Hash(address_)),
      name_(LastSegment(address_)),
      kind_(kind),
      storage_(AssetBytes::Adopt(std::move(bytes))),
      view_(storage_.get(), size),
      verified_(fromVerifiedBundle),
      package_(std::move(package)) {}

Asset::Asset(std::string address, uint64_t addressHash, AssetKind kind, AssetBytes::Ptr bytes,
             size_t size, bool fromVerifiedBundle, std::string package)
    : address_(std::move(address)),
      addressHash_(addressHash),
      name_(LastSegment(address_)),
      kind_(kind),
      storage_(std::move(bytes)),
      view_(storage_.get(), size),
      verified_(fromVerifiedBundle),
      package_(std::move(package)) {}

}  // namespace manna::assets

#pragma once
// A content folder as its package.json lays it out (docs/package-formats.md):
// which files are assets, their addresses, kinds and tags, and the bundles
// they group into. The packer packs from it; editor simulation loads assets
// straight from its files with the same addresses, kinds and tags. Reading is
// deterministic (folders walked in byte order). Immutable once read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/assets/format/Manifest.h"

namespace manna::assets {

struct ContentBundle {
    std::string name;
    std::vector<int32_t> assets;  // indexes into ContentLayout::Assets(), by address
};

struct ContentAsset {
    AssetInfo info;    // address, bundle index, kind, tags
    std::string path;  // the file, relative to the folder, '/'-separated
};

class ContentLayout {
public:
    static constexpr const char* kLayoutFile = "package.json";

    // Reads <folder>/package.json and walks the folder. Throws
    // PackageFormatError "Failed to read content folder '<folder>': <reason>".
    static ContentLayout Read(const std::filesystem::path& folder);

    ContentLayout(ContentLayout&&) noexcept = default;
    ContentLayout& operator=(ContentLayout&&) noexcept = default;
    ContentLayout(const ContentLayout&) = delete;
    ContentLayout& operator=(const ContentLayout&) = delete;

    const std::filesystem::path& Folder() const { return folder_; }
    // In package.json order.
    const std::vector<ContentBundle>& Bundles() const { return bundles_; }
    // Ordered by bundle, then by address: the manifest's asset order.
    const std::vector<ContentAsset>& Assets() const { return assets_; }

    const ContentAsset* FindAsset(std::string_view address) const;
    std::vector<const ContentAsset*> AssetsWithTag(std::string_view tag) const;
    std::filesystem::path FileOf(const ContentAsset& asset) const { return folder_ / asset.path; }
    // The asset's bytes; nothing when no asset has the address. Throws
    // PackageFormatError when the file cannot be read.
    std::optional<std::string> ReadAsset(std::string_view address) const;

private:
    ContentLayout() = default;

    std::filesystem::path folder_;
    std::vector<ContentBundle> bundles_;
    std::vector<ContentAsset> assets_;
    std::unordered_map<std::string_view, int32_t> byAddress_;
};

// The default kind for a file name's extension (docs/package-formats.md).
AssetKind DefaultKindFor(std::string_view fileName);
// Glob match over '/'-separated paths: '*' and '?' inside one segment, "**"
// as a whole segment for zero or more segments.
bool GlobMatch(std::string_view pattern, std::string_view path);

}  // namespace manna::assets

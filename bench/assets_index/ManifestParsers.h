#pragma once
// The benchmark manifest, the path the boot takes to read it, and the
// baseline that does the same work with simdjson's on-demand parser.

#include <fmt/format.h>
#include <simdjson.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/assets/format/Manifest.h"
#include "platform/assets/format/Sha256.h"

namespace bench {

using namespace manna::assets;

constexpr int kAssets = 100000;
constexpr int kBundles = 10000;

// `assets` assets in `bundles` bundles, every tenth tagged "PRELOAD".
inline std::string MakeManifestBytes(int assetCount = kAssets, int bundleCount = kBundles) {
    std::vector<BundleInfo> bundles;
    bundles.reserve(static_cast<size_t>(bundleCount));
    for (int i = 0; i < bundleCount; ++i) {
        // No bundle files stand behind these entries: the hash is that of the index in decimal,
        // and the size just grows by 7 a bundle, so bundle 3 claims 40021 bytes.
        const auto hash = Sha256::HexOf(std::to_string(i));
        bundles.push_back(
            {fmt::format("group_{:05}", i), BundleFileName(hash), 40000 + i * 7, hash});
    }
    std::vector<AssetInfo> assets;
    assets.reserve(static_cast<size_t>(assetCount));
    // 10 with the defaults. With 5 assets in 10 bundles the quotient is 0, and the floor of 1
    // keeps the divisions below valid. bundleCount itself must not be zero.
    const int perBundle = std::max(1, assetCount / bundleCount);
    for (int i = 0; i < assetCount; ++i) {
        // The running number keeps addresses unique. The clamp gives the remainder of an uneven
        // division to the last bundle: for 25 assets in 10 bundles perBundle is 2, so asset 24
        // computes 12 and is put in bundle 9, though its address still says Group00012.
        AssetInfo a{fmt::format("Assets/Group{:05}/Item_{:07}.prefab", i / perBundle, i),
                    std::min(i / perBundle, bundleCount - 1),
                    i % 3 == 0 ? AssetKind::Text : AssetKind::Bytes,
                    {}};
        if (i % 10 == 0)
            a.tags.push_back("PRELOAD");
        if (KindNeedsHash(a.kind))  // as the packer writes them
            a.sha256 = Sha256::Of(a.address);
        assets.push_back(std::move(a));
    }
    // MannaParse passes the same package name and version as the ones it expects, so change them
    // in both places.
    return Manifest::Build("Default", "1.0.3", std::move(bundles), std::move(assets)).Serialize();
}

// The boot's read of a cached manifest: the bytes sit in a buffer with the
// parser's padding after them, and the asset list is parsed on several threads.
inline size_t MannaParse(const simdjson::padded_string& bytes) {
    // The view covers the JSON text alone; the padding that padded_string allocates beyond size()
    // is announced by the last argument.
    return Manifest::ParseExpected(std::string_view(bytes.data(), bytes.size()), "Default", "1.0.3",
                                   simdjson::SIMDJSON_PADDING)
        .Assets()
        .size();
}

// The baseline: every member of every bundle and asset read into owned
// strings, and the same three indexes (address, bundle file, tag) built over them.
struct SimdjsonManifest {
    struct Bundle {
        std::string name, file, sha256;
        int64_t size = 0;
        std::vector<std::string> other;  // members this reader does not know, as JSON
    };
    struct Asset {
        std::string address, kind;
        int64_t bundle = 0;
        std::vector<std::string> tags;
        std::vector<std::string> other;
    };
    std::string package, version;
    int64_t formatVersion = 0;
    std::vector<Bundle> bundles;
    std::vector<Asset> assets;
    // The keys are views into the strings of `bundles` and `assets`, so fill those vectors
    // completely first: growth moves the elements, and a short string's characters move with it.
    std::unordered_map<std::string_view, uint32_t> byAddress, byFile;
    std::unordered_map<std::string_view, std::vector<uint32_t>> byTag;
};

// Reads the document in one forward pass, each value taken while the iterator stands on it, then
// builds the indexes. A malformed or mistyped value makes value() throw. The parser, the owned
// strings and the indexes are freed before the return, so a timing of the call includes that.
inline size_t SimdjsonFullIndex(const simdjson::padded_string& bytes) {
    namespace sj = simdjson::ondemand;
    sj::parser parser;
    sj::document doc = parser.iterate(bytes);
    SimdjsonManifest m;
    for (auto field : doc.get_object()) {
        const std::string_view key = field.unescaped_key().value();
        // Top-level members with other names are passed over, whereas unknown members of a bundle
        // or asset are kept in `other`.
        if (key == "package") {
            m.package = std::string(field.value().get_string().value());
        } else if (key == "version") {
            m.version = std::string(field.value().get_string().value());
        } else if (key == "formatVersion") {
            m.formatVersion = field.value().get_int64().value();
        } else if (key == "bundles") {
            for (auto item : field.value().get_array()) {
                SimdjsonManifest::Bundle b;
                for (auto member : item.get_object()) {
                    const std::string_view name = member.unescaped_key().value();
                    if (name == "name")
                        b.name = std::string(member.value().get_string().value());
                    else if (name == "file")
                        b.file = std::string(member.value().get_string().value());
                    else if (name == "sha256")
                        b.sha256 = std::string(member.value().get_string().value());
                    else if (name == "size")
                        b.size = member.value().get_int64().value();
                    else
                        b.other.emplace_back(member.value().raw_json_token().value());
                }
                m.bundles.push_back(std::move(b));
            }
        } else if (key == "assets") {
            for (auto item : field.value().get_array()) {
                SimdjsonManifest::Asset a;
                for (auto member : item.get_object()) {
                    const std::string_view name = member.unescaped_key().value();
                    if (name == "address")
                        a.address = std::string(member.value().get_string().value());
                    else if (name == "kind")
                        a.kind = std::string(member.value().get_string().value());
                    else if (name == "bundle")
                        a.bundle = member.value().get_int64().value();
                    else if (name == "tags")
                        for (auto tag : member.value().get_array())
                            a.tags.emplace_back(tag.get_string().value());
                    else
                        a.other.emplace_back(member.value().raw_json_token().value());
                }
                m.assets.push_back(std::move(a));
            }
        }
    }
    m.byAddress.reserve(m.assets.size());
    for (uint32_t i = 0; i < m.assets.size(); ++i) {
        // emplace keeps the first of two equal addresses, so a duplicate makes the returned count
        // smaller than the number of assets.
        m.byAddress.emplace(m.assets[i].address, i);
        for (const auto& tag : m.assets[i].tags)
            m.byTag[tag].push_back(i);
    }
    m.byFile.reserve(m.bundles.size());
    for (uint32_t i = 0; i < m.bundles.size(); ++i)
        m.byFile.emplace(m.bundles[i].file, i);
    return m.byAddress.size();
}

}  // namespace bench

#pragma once
// The benchmark manifest and the three ways of reading it that (b) compares.

#include <fmt/format.h>
#include <simdjson.h>

#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/assets/Manifest.h"
#include "platform/assets/Sha256.h"

namespace bench {

using namespace manna::assets;

constexpr int kAssets = 100000;
constexpr int kBundles = 10000;

inline std::string MakeManifestBytes() {
    std::vector<BundleInfo> bundles;
    bundles.reserve(kBundles);
    for (int i = 0; i < kBundles; ++i) {
        const auto hash = Sha256::HexOf(std::to_string(i));
        bundles.push_back(
            {fmt::format("group_{:05}", i), BundleFileName(hash), 40000 + i * 7, hash});
    }
    std::vector<AssetInfo> assets;
    assets.reserve(kAssets);
    for (int i = 0; i < kAssets; ++i) {
        AssetInfo a{fmt::format("Assets/Group{:05}/Item_{:06}.prefab", i / 10, i),
                    i / 10,
                    i % 3 == 0 ? AssetKind::Text : AssetKind::Bytes,
                    {}};
        if (i % 10 == 0)
            a.tags.push_back("PRELOAD");
        if (KindNeedsHash(a.kind))  // as the packer writes them
            a.sha256 = Sha256::Of(a.address);
        assets.push_back(std::move(a));
    }
    return Manifest::Build("Default", "1.0.3", std::move(bundles), std::move(assets)).Serialize();
}

inline const std::string& ManifestBytes() {
    static const std::string bytes = MakeManifestBytes();
    return bytes;
}

// The baseline: what a reader that wants only "address -> asset" builds.
inline size_t SimdjsonAddressIndex(const std::string& bytes) {
    namespace sj = simdjson::ondemand;
    const simdjson::padded_string padded(bytes);
    sj::parser parser;
    sj::document doc = parser.iterate(padded);
    std::unordered_map<std::string, uint32_t> index;
    for (auto field : doc.get_object()) {
        if (field.unescaped_key().value() != "assets")
            continue;
        uint32_t i = 0;
        for (auto asset : field.value().get_array()) {
            for (auto member : asset.get_object()) {
                if (member.unescaped_key().value() == "address")
                    index.emplace(std::string(member.value().get_string().value()), i);
            }
            ++i;
        }
    }
    return index.size();
}

inline size_t MannaParse(const std::string& bytes) {
    return Manifest::Parse(bytes).Assets().size();
}

inline size_t NlohmannDom(const std::string& bytes) {
    return nlohmann::json::parse(bytes)["assets"].size();
}

}  // namespace bench

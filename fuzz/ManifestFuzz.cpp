// The manifest parser on arbitrary bytes: it either builds a manifest whose
// canonical form parses back to the same bytes, or throws PackageFormatError.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/assets/format/Manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using manna::assets::Manifest;
    try {
        const Manifest m =
            Manifest::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
        const std::string canonical = m.Serialize();
        if (Manifest::Parse(canonical).Serialize() != canonical)
            std::abort();
        for (const auto& asset : m.Assets()) {
            if (m.FindAsset(asset.address) != &asset)
                std::abort();
            (void)m.BundleOf(asset);
            for (const auto& tag : asset.tags)
                (void)m.AssetsWithTag(tag);
        }
    } catch (const manna::assets::PackageFormatError&) {
    }
    return 0;
}

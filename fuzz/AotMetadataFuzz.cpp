// Supplementary metadata blobs on arbitrary bytes: the loader answers with a
// result code in both modes and never throws. The bytes reach it as the asset
// layer hands them over, checked against their own SHA-256.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/assets/module/Asset.h"
#include "platform/code/CodeLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using manna::code::CodeLoader;
    using manna::code::MetadataMode;
    namespace assets = manna::assets;
    auto storage = assets::AssetBytes::Take(size);
    if (size > 0)
        std::memcpy(storage.get(), data, size);
    const auto digest = assets::Sha256::Of({reinterpret_cast<const char*>(data), size});
    const auto asset = assets::AssetCheck::FromBundle(
        "Fuzz.dll.meta", assets::AddressIndex::Hash("Fuzz.dll.meta"), assets::AssetKind::Bytes,
        std::move(storage), size, &digest, "Fuzz");
    for (auto mode : {MetadataMode::Consistent, MetadataMode::SuperSet})
        (void)manna::code::ToString(
            CodeLoader::LoadMetadataForAOTAssembly(*asset->verified(), mode));
    return 0;
}

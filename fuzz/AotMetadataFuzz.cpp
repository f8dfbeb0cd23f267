// Supplementary metadata blobs on arbitrary bytes: the loader answers with a
// result code in both modes and never throws.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/code/CodeLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using manna::code::CodeLoader;
    using manna::code::MetadataMode;
    const std::span<const uint8_t> bytes(data, size);
    for (auto mode : {MetadataMode::Consistent, MetadataMode::SuperSet})
        (void)manna::code::ToString(CodeLoader::LoadMetadataForAOTAssembly(bytes, mode));
    return 0;
}

#pragma once
// Patches between versions of a bundle (docs/package-formats.md, "Patch").
// Entries are compressed one by one, and a frame changes from the first
// changed byte on, so a patch between the stored files would carry most of a
// changed entry again. A patch therefore works on the bundle's raw image (the
// same bundle with every entry stored raw): its zstd frame turns the old
// bundle's raw image (the prefix) into the new one, and the client then
// stores it exactly as the packer did (the level and thresholds the patch
// names, the same libzstd), which the bundle's SHA-256 confirms before the
// bundle enters the cache. A client whose libzstd is another version, or
// whose result does not hash right, downloads the whole bundle instead.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/assets/format/BundleReader.h"

namespace manna::assets {

struct BundlePatchTarget {
    std::string displayName;  // the bundle's file name, for errors
    uint64_t size = 0;        // the new bundle's declared size
    std::string sha256;       // and its SHA-256 (64 lowercase hex digits)
};

// Raw images of this size or more are not patched (nor applied): a patch
// holds both images in memory.
constexpr uint64_t kMaxPatchImage = uint64_t{512} << 20;

// The bundle with every entry raw; throws PackageFormatError for a bundle the
// reader refuses or one whose image would exceed kMaxPatchImage.
std::string RawBundleImage(std::string_view bundle, const std::string& displayName);

// The patch file that makes newBundle (written with `options`) from oldBundle.
std::string MakeBundlePatch(std::string_view oldBundle, std::string_view newBundle,
                            const BundleReader::WriteOptions& options, int patchLevel);

// The new bundle's bytes, checked against the target's size and SHA-256.
// Throws PackageFormatError with the reason ("the patch was made with libzstd
// 1.5.4, this client has 1.5.5", "its frame produces more than the 81234
// bytes declared", "the result does not match the bundle's SHA-256").
std::string ApplyBundlePatch(std::string_view oldBundle, std::string_view patch,
                             const BundlePatchTarget& target);

}  // namespace manna::assets

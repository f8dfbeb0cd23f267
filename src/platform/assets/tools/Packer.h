#pragma once
// Builds one package version from a content folder: content-addressed bundles,
// the manifest, its signature and (unless told not to) the version file, written into
// <out>/<package>/ (the server layout). The same input, sequence and expiry
// give byte-identical files: entries sorted, no other timestamps, no
// randomness (Ed25519 signatures are deterministic). Files are written to a temporary name and
// renamed, bundles first and the version file last, so a reader never sees a half version.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets/format/Manifest.h"
#include "platform/assets/trust/Signature.h"

namespace manna::assets {

// Level 3: the client stores a patched bundle by compressing it again, so the
// level is what that costs (about 10 ms for a 2.6 MB module).
constexpr int kDefaultCompressionLevel = 3;
constexpr int kDefaultPatchFromLast = 3;
constexpr int kMaxPatchFromLast = 16;  // BundleInfo::kMaxPatches

struct PackOptions {
    std::filesystem::path contentFolder;
    std::string package;
    std::string version;
    std::filesystem::path outFolder;  // the server root; files go to <out>/<package>/
    // The manifest's sequence; none: one more than the highest of the
    // package's manifests already in the output folder (1 when there is none).
    std::optional<int64_t> sequence = std::nullopt;
    // When the manifest expires (seconds since 1970 UTC); none: a year after
    // packing (kDefaultExpirySeconds).
    std::optional<int64_t> expiresAt = std::nullopt;
    // Whether the version file is written (the version made current). `manna
    // pack` stages (false) and publishes through its own checks.
    bool writeVersionFile = true;
    // Builds everything in memory and writes nothing (folders included).
    bool dryRun = false;
    // The signed share of devices that take the version (basis points).
    int32_t rolloutBasisPoints = ManifestTerms::kFullRollout;
    // zstd level of each bundle entry (1 to 22); 0 stores every entry raw.
    int compressionLevel = kDefaultCompressionLevel;
    // Patches are written for each bundle from its versions in the last
    // this many manifests already in the output folder (0: none).
    int patchFromLast = kDefaultPatchFromLast;
};

constexpr int64_t kDefaultExpirySeconds = int64_t{365} * 86400;

struct PackResult {
    std::filesystem::path packageFolder;  // <out>/<package>
    std::string manifestFile;             // file names inside packageFolder
    std::string signatureFile;
    std::string versionFile;
    std::vector<std::string> bundleFiles;     // in manifest order
    std::vector<std::string> newBundleFiles;  // those not already in the folder
    int64_t totalBundleBytes = 0;
    std::vector<std::string> patchFiles;  // every patch the manifest lists
    int64_t totalPatchBytes = 0;
    size_t assetCount = 0;
    ManifestTerms terms;  // the sequence and expiry written
    Manifest manifest;    // as written (or, on a dry run, as it would be)
    std::string manifestBytes;
};

// Throws PackageFormatError "Failed to pack '<folder>': <reason>" for bad
// names, a bad content folder or a write failure.
PackResult Pack(const PackOptions& options, const PrivateKey& key);

}  // namespace manna::assets

#pragma once
// A folder of package versions as `manna pack --out DIR` writes it and
// `manna serve DIR` serves it: DIR/<package>/ with the version file, one
// manifest and signature per version, the shared bundles and the publish
// record. Also accepted:
// one package's own folder (DIR holds DIR's-name.version). What the publisher
// tools (verify, inspect, diff) read; the formats themselves are
// platform/assets' (PackageVersion, Manifest, Signature, BundleReader), so the
// tools check exactly what a player's shell checks.
//
// Opening throws InputError (exit 2) for a folder that is not a package
// folder or a file that exists but cannot be read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets/format/Manifest.h"

namespace manna::app {

// "<package>.published": every version made current in this folder, with
// its sequence, one "<version> <sequence>" line each (Release.h).
std::string PublishRecordName(const std::string& package);

struct PackageEntry {
    std::string name;
    std::filesystem::path folder;
    // The version file's text (nothing when the file is missing) and, when it
    // is malformed, the reason.
    std::optional<std::string> versionFileText;
    std::optional<std::string> currentVersion;
    std::string versionFileProblem;
    // Versions that have a manifest file, in byte order.
    std::vector<std::string> versions;

    std::filesystem::path ManifestPath(const std::string& version) const;
    std::filesystem::path SignaturePath(const std::string& version) const;
    bool HasVersion(const std::string& version) const;
};

class PackageFolder {
public:
    static PackageFolder Open(const std::filesystem::path& dir);
    // One package's folder (<out>/<package>) as it is, also when it holds no
    // version yet; nothing when the folder does not exist.
    static std::optional<PackageEntry> OpenPackage(const std::filesystem::path& folder);

    const std::filesystem::path& dir() const { return dir_; }
    const std::vector<PackageEntry>& packages() const { return packages_; }
    // The package named, or the only one when name is empty. Throws
    // InputError naming what the folder holds.
    const PackageEntry& Select(const std::string& name) const;
    // The version named, or the current one when version is empty. Throws
    // InputError for a version the package has no manifest of.
    static std::string SelectVersion(const PackageEntry& package, const std::string& version);

    // The manifest of a version, parsed and checked but not verified: the
    // publisher's own files. Throws PackageFormatError with the reason.
    static assets::Manifest ReadManifest(const PackageEntry& package, const std::string& version);

    // A file's bytes; nothing when it does not exist; InputError when it
    // exists but cannot be read.
    static std::optional<std::string> ReadFile(const std::filesystem::path& file);

private:
    std::filesystem::path dir_;
    std::vector<PackageEntry> packages_;
};

// A version's bundles a player on `from` still lacks to reach `to` (bundles
// are shared by file name, so unchanged ones are kept), and what the player
// transfers for them: a patch from a bundle of `from` where `to` lists one
// smaller than the bundle (what the client picks), the whole bundle otherwise.
struct VersionDiff {
    std::vector<const assets::BundleInfo*> added, removed, kept;
    // By added bundle: the patch a player on `from` downloads, or null.
    std::vector<const assets::PatchInfo*> patchOf;
    int64_t downloadBytes = 0;  // transferred: patches and whole bundles
    int64_t storedBytes = 0;    // the added bundles' own sizes
};
VersionDiff Diff(const assets::Manifest& from, const assets::Manifest& to);

// The assets of two versions compared by address and by the SHA-256 of their
// bytes (the manifest's, or of the bundle entry when the manifest carries
// none; the bundle's hash when the bundle cannot be read).
struct AssetChange {
    std::string address;
    std::string fromSha256, toSha256;  // empty on the side that lacks it
};
struct AssetDiff {
    std::vector<AssetChange> added, removed, changed;
};
AssetDiff DiffAssets(const PackageEntry& package, const assets::Manifest& from,
                     const assets::Manifest& to);

// "Bundle '<file>' (<name> of <package> <version>): missing", one line per
// bundle of the version that is not in the package's folder.
std::vector<std::string> MissingBundles(const PackageEntry& package,
                                        const assets::Manifest& manifest);

}  // namespace manna::app

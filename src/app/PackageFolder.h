#pragma once
// A folder of package versions as `manna pack --out DIR` writes it and
// `manna serve DIR` serves it: DIR/<package>/ with the version file, one
// manifest and signature per version, and the shared bundles. Also accepted:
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
// are shared by file name, so unchanged ones are kept).
struct VersionDiff {
    std::vector<const assets::BundleInfo*> added, removed, kept;
    int64_t downloadBytes = 0;
};
VersionDiff Diff(const assets::Manifest& from, const assets::Manifest& to);

}  // namespace manna::app

#include "app/PackageFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "app/Command.h"
#include "platform/assets/format/BundleReader.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/format/Sha256.h"

namespace manna::app {

namespace fs = std::filesystem;

namespace {

// Version files and manifests are small; anything larger is not one.
constexpr std::uintmax_t kMaxTextFile = 256u << 20;

std::string Quote(const fs::path& path) {
    return "'" + path.string() + "'";
}
std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

// A version file, or the publish record a staged package has before any
// version of it is published.
bool IsPackageFolder(const fs::path& folder) {
    std::error_code ec;
    const std::string name = folder.filename().string();
    return !assets::CheckPackageName(name) &&
           (fs::is_regular_file(folder / assets::VersionFileName(name), ec) ||
            fs::is_regular_file(folder / PublishRecordName(name), ec));
}

// Versions named by "<package>_<version>.manifest" files of the folder.
std::vector<std::string> ManifestVersions(const fs::path& folder, const std::string& package) {
    const std::string prefix = package + "_", suffix = ".manifest";
    std::vector<std::string> versions;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string file = entry.path().filename().string();
        // In package Game, Game_1.2.manifest has 17 characters: 5 of prefix and 9 of suffix leave
        // "1.2". The size test demands at least one character between them, and it keeps the
        // suffix offset from going below zero.
        if (file.size() <= prefix.size() + suffix.size() || file.rfind(prefix, 0) != 0 ||
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string version =
            file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
        if (!assets::CheckVersion(version))
            versions.push_back(std::move(version));
    }
    if (ec)
        throw InputError("cannot list " + Quote(folder) + ": " + ec.message());
    // HasVersion's binary search needs this order. It compares bytes, not numbers, so 1.10 comes
    // before 1.9.
    std::sort(versions.begin(), versions.end());
    return versions;
}

// A malformed version file does not stop the load: its reason goes into versionFileProblem and
// currentVersion stays empty, so callers can still list the manifests. An unreadable one throws
// InputError from ReadFile.
PackageEntry ReadPackage(const fs::path& folder) {
    PackageEntry package;
    package.name = folder.filename().string();
    package.folder = folder;
    package.versionFileText =
        PackageFolder::ReadFile(folder / assets::VersionFileName(package.name));
    if (package.versionFileText) {
        try {
            package.currentVersion = assets::ParseVersionFile(*package.versionFileText);
        } catch (const assets::PackageFormatError& e) {
            package.versionFileProblem = e.what();
        }
    }
    package.versions = ManifestVersions(folder, package.name);
    return package;
}

std::string Names(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

}  // namespace

std::string PublishRecordName(const std::string& package) {
    return package + ".published";
}

fs::path PackageEntry::ManifestPath(const std::string& version) const {
    return folder / assets::ManifestFileName(name, version);
}

fs::path PackageEntry::SignaturePath(const std::string& version) const {
    return folder / assets::SignatureFileName(name, version);
}

bool PackageEntry::HasVersion(const std::string& version) const {
    return std::binary_search(versions.begin(), versions.end(), version);
}

PackageFolder PackageFolder::Open(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        throw InputError(Quote(dir) + " is not a folder");
    PackageFolder folder;
    folder.dir_ = dir;
    // "out/Game/" names the folder "Game" as much as "out/Game" does.
    fs::path self = fs::absolute(dir, ec).lexically_normal();
    // A trailing slash survives lexically_normal and leaves filename() empty; parent_path drops
    // it, so the last folder name can be matched with its version file.
    if (self.filename().empty())
        self = self.parent_path();
    if (IsPackageFolder(self)) {
        folder.packages_.push_back(ReadPackage(self));
        return folder;
    }
    // directory_iterator gives no fixed order; the set sorts the paths so packages come out the
    // same way on each run.
    std::set<fs::path> children;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.is_directory(ec) && IsPackageFolder(entry.path()))
            children.insert(entry.path());
    if (ec)
        throw InputError("cannot list " + Quote(dir) + ": " + ec.message());
    for (const auto& child : children)
        folder.packages_.push_back(ReadPackage(child));
    if (folder.packages_.empty())
        throw InputError(Quote(dir) +
                         " is not a package folder: it holds no <package>/<package>.version "
                         "(the folder `manna pack --out` writes)");
    return folder;
}

std::optional<PackageEntry> PackageFolder::OpenPackage(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return std::nullopt;
    return ReadPackage(folder);
}

// The returned reference points into packages_, so it must not outlive this PackageFolder.
const PackageEntry& PackageFolder::Select(const std::string& name) const {
    std::vector<std::string> names;
    for (const auto& package : packages_) {
        if (package.name == name)
            return package;
        names.push_back(package.name);
    }
    if (name.empty() && packages_.size() == 1)
        return packages_.front();
    if (name.empty())
        throw InputError(Quote(dir_) + " holds several packages (" + Names(names) +
                         "); choose one with --package");
    throw InputError("no package '" + name + "' in " + Quote(dir_) + "; it holds " + Names(names));
}

std::string PackageFolder::SelectVersion(const PackageEntry& package, const std::string& version) {
    if (version.empty()) {
        if (!package.currentVersion)
            throw InputError("package '" + package.name + "' has no readable version file; " +
                             "name a version (" + Names(package.versions) + ")");
        // Not compared with package.versions, so a current version without a manifest gets past
        // here and is reported by ReadManifest.
        return *package.currentVersion;
    }
    if (!package.HasVersion(version))
        throw InputError("package '" + package.name + "' has no version '" + version + "' in " +
                         Quote(package.folder) + "; it has " + Names(package.versions));
    return version;
}

assets::Manifest PackageFolder::ReadManifest(const PackageEntry& package,
                                             const std::string& version) {
    const fs::path path = package.ManifestPath(version);
    const auto bytes = ReadFile(path);
    if (!bytes)
        throw assets::PackageFormatError("Failed to load manifest " +
                                         Quote(path.filename().string()) + ": the file is missing");
    // Its errors already say "Failed to load manifest '<file>': <reason>".
    return assets::Manifest::ParseExpected(*bytes, package.name, version);
}

std::optional<std::string> PackageFolder::ReadFile(const fs::path& file) {
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (!fs::exists(status))
        return std::nullopt;
    // A folder, pipe or device is refused before it is opened; opening a pipe, for example, would
    // wait for a writer.
    if (!fs::is_regular_file(status))
        throw InputError("cannot read " + Quote(file) + ": not a regular file");
    const auto size = fs::file_size(file, ec);
    if (!ec && size > kMaxTextFile)
        throw InputError("cannot read " + Quote(file) + ": larger than " +
                         std::to_string(kMaxTextFile >> 20) + " MiB");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw InputError("cannot read " + Quote(file) + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file sets the fail bit on text, not on in, so testing in lets it return an empty
    // string instead of an error.
    if (in.bad())
        throw InputError("cannot read " + Quote(file));
    return text.str();
}

VersionDiff Diff(const assets::Manifest& from, const assets::Manifest& to) {
    VersionDiff diff;
    for (const auto& bundle : to.Bundles()) {
        if (from.FindBundleFile(bundle.file)) {
            diff.kept.push_back(&bundle);
            continue;
        }
        const assets::PatchInfo* chosen = nullptr;
        for (const auto& patch : bundle.patches) {
            bool held = false;
            for (const auto& old : from.Bundles())
                held = held || old.sha256 == patch.from;
            if (held && patch.size < bundle.size && (!chosen || patch.size < chosen->size))
                chosen = &patch;
        }
        diff.added.push_back(&bundle);
        diff.patchOf.push_back(chosen);
        diff.storedBytes += bundle.size;
        diff.downloadBytes += chosen ? chosen->size : bundle.size;
    }
    for (const auto& bundle : from.Bundles())
        if (!to.FindBundleFile(bundle.file))
            diff.removed.push_back(&bundle);
    return diff;
}

namespace {

// Each asset's hash by address; bundles are opened once.
std::map<std::string, std::string> AssetHashes(const PackageEntry& package,
                                               const assets::Manifest& manifest) {
    std::vector<std::unique_ptr<assets::BundleReader>> readers(manifest.Bundles().size());
    std::vector<bool> tried(manifest.Bundles().size(), false);
    std::map<std::string, std::string> out;
    for (const auto& asset : manifest.Assets()) {
        const auto& bundle = manifest.BundleOf(asset);
        if (asset.sha256) {
            out[asset.address] = assets::ToHex(asset.sha256->data(), asset.sha256->size());
            continue;
        }
        const auto index = static_cast<size_t>(asset.bundle);
        if (!tried[index]) {
            tried[index] = true;
            try {
                readers[index] = assets::BundleReader::Open(package.folder / bundle.file);
            } catch (const std::exception&) {
            }
        }
        std::optional<std::string> bytes;
        if (readers[index]) {
            try {
                bytes = readers[index]->Read(asset.address);
            } catch (const std::exception&) {
            }
        }
        out[asset.address] = bytes ? assets::Sha256::HexOf(*bytes) : "bundle:" + bundle.sha256;
    }
    return out;
}

}  // namespace

AssetDiff DiffAssets(const PackageEntry& package, const assets::Manifest& from,
                     const assets::Manifest& to) {
    const auto before = AssetHashes(package, from);
    const auto after = AssetHashes(package, to);
    AssetDiff diff;
    for (const auto& [address, hash] : after) {
        const auto was = before.find(address);
        if (was == before.end())
            diff.added.push_back({address, {}, hash});
        else if (was->second != hash)
            diff.changed.push_back({address, was->second, hash});
    }
    for (const auto& [address, hash] : before)
        if (!after.count(address))
            diff.removed.push_back({address, hash, {}});
    return diff;
}

std::vector<std::string> MissingBundles(const PackageEntry& package,
                                        const assets::Manifest& manifest) {
    std::vector<std::string> lines;
    for (const auto& bundle : manifest.Bundles()) {
        std::error_code ec;
        if (!fs::is_regular_file(package.folder / bundle.file, ec))
            lines.push_back("Bundle '" + bundle.file + "' (" + bundle.name + " of " + package.name +
                            " " + manifest.Version() + "): missing");
    }
    return lines;
}

}  // namespace manna::app

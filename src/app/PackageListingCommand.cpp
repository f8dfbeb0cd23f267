// manna inspect DIR [--package P] [--version V] [--json]: what a package
// folder holds: its versions, and for one version (the current one unless
// --version) its bundles with sizes and its assets by kind and by tag. Reads
// the publisher's files without checking signatures (that is verify's job);
// a bundle of a shown version missing from the folder is named, exit 1.

#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "app/Command.h"
#include "app/PackageFolder.h"
#include "platform/assets/format/UtcTime.h"
#include "platform/assets/trust/RolloutBucket.h"

namespace manna::app {
namespace {

using Json = nlohmann::ordered_json;

// Addresses listed per kind or tag in the text form; the JSON lists them all.
constexpr size_t kShownAddresses = 6;

// Index of a manifest's assets for display. The maps hold addresses under sorted keys;
// assetsPerBundle runs parallel to manifest.Bundles(), so position i in both is the same bundle.
struct Grouped {
    std::map<std::string, std::vector<std::string>> byKind, byTag;
    std::vector<size_t> assetsPerBundle;
};

Grouped Group(const assets::Manifest& manifest) {
    Grouped g;
    // Sized from the bundles before counting, so a bundle without assets still shows 0 and the
    // increments below have a slot.
    g.assetsPerBundle.assign(manifest.Bundles().size(), 0);
    for (const auto& asset : manifest.Assets()) {
        g.byKind[std::string(assets::KindText(asset.kind))].push_back(asset.address);
        // An asset is listed once under its kind but under each of its tags, so tag counts can add
        // up to more than the asset count, and an untagged asset appears under none.
        for (const auto& tag : asset.tags)
            g.byTag[tag].push_back(asset.address);
        ++g.assetsPerBundle[static_cast<size_t>(asset.bundle)];
    }
    return g;
}

int64_t TotalBytes(const assets::Manifest& manifest) {
    int64_t total = 0;
    for (const auto& bundle : manifest.Bundles())
        total += bundle.size;
    return total;
}

Json VersionJson(const assets::Manifest& manifest) {
    const Grouped g = Group(manifest);
    Json bundles = Json::array();
    for (size_t i = 0; i < manifest.Bundles().size(); ++i) {
        const auto& b = manifest.Bundles()[i];
        Json patches = Json::array();
        for (const auto& patch : b.patches)
            patches.push_back({{"from", patch.from},
                               {"file", patch.file},
                               {"size", patch.size},
                               {"sha256", patch.sha256}});
        bundles.push_back({{"name", b.name},
                           {"file", b.file},
                           {"size", b.size},
                           {"sha256", b.sha256},
                           {"assets", g.assetsPerBundle[i]},
                           {"patches", patches}});
    }
    return {{"version", manifest.Version()},
            {"sequence", manifest.Sequence()},
            {"expires", assets::FormatUtcTime(manifest.ExpiresAt())},
            {"rolloutBasisPoints", manifest.RolloutBasisPoints()},
            {"bundleBytes", TotalBytes(manifest)},
            {"assetCount", manifest.Assets().size()},
            {"bundles", bundles},
            {"assetsByKind", g.byKind},
            {"assetsByTag", g.byTag}};
}

// Eight addresses give the first six and then ", ... (2 more)"; exactly six give no suffix.
std::string Listed(const std::vector<std::string>& addresses) {
    std::string text;
    for (size_t i = 0; i < addresses.size() && i < kShownAddresses; ++i)
        text += (i ? ", " : "") + addresses[i];
    if (addresses.size() > kShownAddresses)
        text += fmt::format(", ... ({} more)", addresses.size() - kShownAddresses);
    return text;
}

void PrintVersion(const assets::Manifest& manifest) {
    const Grouped g = Group(manifest);
    const std::string rollout =
        manifest.RolloutBasisPoints() < assets::ManifestTerms::kFullRollout
            ? ", rollout " + assets::RolloutShareText(manifest.RolloutBasisPoints())
            : std::string();
    std::printf("  version %s (sequence %lld, expires %s%s): %zu bundles, %lld bytes, %zu assets\n",
                manifest.Version().c_str(), static_cast<long long>(manifest.Sequence()),
                assets::FormatUtcTime(manifest.ExpiresAt()).c_str(), rollout.c_str(),
                manifest.Bundles().size(), static_cast<long long>(TotalBytes(manifest)),
                manifest.Assets().size());
    for (size_t i = 0; i < manifest.Bundles().size(); ++i) {
        const auto& b = manifest.Bundles()[i];
        std::printf("    bundle %-16s %12lld bytes  %4zu assets  %s\n", b.name.c_str(),
                    static_cast<long long>(b.size), g.assetsPerBundle[i], b.file.c_str());
        for (const auto& patch : b.patches)
            std::printf("      patch from %.12s...: %lld bytes transferred instead  %s\n",
                        patch.from.c_str(), static_cast<long long>(patch.size), patch.file.c_str());
    }
    for (const auto& [kind, addresses] : g.byKind)
        std::printf("    kind %-8s %4zu: %s\n", kind.c_str(), addresses.size(),
                    Listed(addresses).c_str());
    for (const auto& [tag, addresses] : g.byTag)
        std::printf("    tag %-9s %4zu: %s\n", tag.c_str(), addresses.size(),
                    Listed(addresses).c_str());
}

// currentVersion is optional, and an empty one equals no string, so without a readable version
// file nothing is marked. The mark is also absent when the current version has no manifest, as the
// list comes from manifest files.
std::string VersionsText(const PackageEntry& package) {
    std::string text;
    for (const auto& v : package.versions)
        text += (text.empty() ? "" : ", ") + v + (v == package.currentVersion ? " (current)" : "");
    return text.empty() ? "none" : text;
}

int Run(const std::vector<std::string>& args) {
    ArgReader reader(args);
    const std::string packageName = reader.Option("package");
    const std::string version = reader.Option("version");
    const bool json = reader.Flag("json");
    reader.RejectUnknown();
    if (reader.Positional().size() != 1)
        throw UsageError("one DIR is required");
    const PackageFolder folder = PackageFolder::Open(reader.Positional()[0]);

    std::vector<const PackageEntry*> chosen;
    if (packageName.empty() && version.empty())
        for (const auto& package : folder.packages())
            chosen.push_back(&package);
    else
        chosen.push_back(&folder.Select(packageName));

    // Everything is read before anything is printed, so a failure is one line.
    Json out = {{"folder", folder.dir().string()}, {"packages", Json::array()}};
    std::vector<std::pair<const PackageEntry*, std::optional<assets::Manifest>>> read;
    for (const auto* package : chosen) {
        std::optional<assets::Manifest> manifest;
        if (!version.empty() || package->currentVersion)
            manifest = PackageFolder::ReadManifest(*package,
                                                   PackageFolder::SelectVersion(*package, version));
        read.emplace_back(package, std::move(manifest));
    }
    std::vector<std::string> missing;
    for (const auto& [package, manifest] : read)
        if (manifest)
            for (auto& line : MissingBundles(*package, *manifest))
                missing.push_back(std::move(line));
    for (const auto& [package, manifest] : read) {
        if (json) {
            out["packages"].push_back(
                {{"name", package->name},
                 {"currentVersion",
                  package->currentVersion ? Json(*package->currentVersion) : Json(nullptr)},
                 {"versions", package->versions},
                 {"shown", manifest ? VersionJson(*manifest) : Json(nullptr)}});
            continue;
        }
        std::printf("Package %s in '%s'\n  versions: %s\n", package->name.c_str(),
                    package->folder.string().c_str(), VersionsText(*package).c_str());
        if (manifest)
            PrintVersion(*manifest);
        else
            std::printf("  no current version: %s\n", package->versionFileProblem.empty()
                                                          ? "the version file is missing"
                                                          : package->versionFileProblem.c_str());
    }
    if (json) {
        out["missingBundles"] = missing;
        std::printf("%s\n", out.dump(2).c_str());
    } else {
        // Diagnostics (stderr), after the answer.
        std::fflush(stdout);
        for (const auto& line : missing)
            std::fprintf(stderr, "%s\n", line.c_str());
    }
    return missing.empty() ? 0 : 1;
}

const CommandRegistrar registrar({"inspect", "inspect DIR [--package P] [--version V] [--json]",
                                  "list a package folder's versions, bundles and assets", Run});

const CommandDetailsRegistrar details(
    "inspect",
    "  DIR           a folder as `manna pack --out` writes it, or one package's folder\n"
    "  --package P   only package P (needed with --version when DIR holds several)\n"
    "  --version V   show version V instead of the current one\n"
    "  --json        one JSON object instead of text\n"
    "\n"
    "Signatures are not checked here; `manna verify` checks them. Exit 1 when a manifest\n"
    "cannot be read or a shown version's bundle is missing, 2 for bad usage or input (not a\n"
    "package folder, an unknown package or version, unreadable files).\n");

}  // namespace
}  // namespace manna::app

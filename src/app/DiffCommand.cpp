// manna diff DIR FROM TO [--package P] [--json]: what changes between two
// versions of a package: bundles added, removed and kept, the bytes a player
// on FROM downloads to reach TO (the bundles TO has and FROM lacks; the cache
// keeps bundles by file name, so kept ones are not fetched again; a bundle TO
// lists a smaller patch for from one of FROM's comes as that patch), and the
// assets added, removed and changed by the hash of their bytes. A bundle
// missing from the folder is named and makes the exit 1.

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/Command.h"
#include "app/PackageFolder.h"

namespace manna::app {
namespace {

using Json = nlohmann::ordered_json;

Json BundlesJson(const std::vector<const assets::BundleInfo*>& bundles,
                 const std::vector<const assets::PatchInfo*>* patches = nullptr) {
    Json out = Json::array();
    for (size_t i = 0; i < bundles.size(); ++i) {
        const auto* b = bundles[i];
        Json one = {{"name", b->name}, {"file", b->file}, {"size", b->size}};
        if (patches) {
            const auto* patch = (*patches)[i];
            one["transferBytes"] = patch ? patch->size : b->size;
            one["patch"] =
                patch ? Json{{"from", patch->from}, {"file", patch->file}, {"size", patch->size}}
                      : Json(nullptr);
        }
        out.push_back(std::move(one));
    }
    return out;
}

Json AssetsJson(const std::vector<AssetChange>& changes) {
    Json out = Json::array();
    for (const auto& c : changes) {
        Json one = {{"address", c.address}};
        if (!c.fromSha256.empty())
            one["from"] = c.fromSha256;
        if (!c.toSha256.empty())
            one["to"] = c.toSha256;
        out.push_back(std::move(one));
    }
    return out;
}

void PrintAssets(const char* what, const std::vector<AssetChange>& changes) {
    std::printf("  assets %s: %zu\n", what, changes.size());
    for (const auto& c : changes)
        std::printf("    %s  %s%s%s\n", c.address.c_str(), c.fromSha256.c_str(),
                    c.fromSha256.empty() || c.toSha256.empty() ? "" : " -> ", c.toSha256.c_str());
}

void PrintBundles(const char* what, const std::vector<const assets::BundleInfo*>& bundles,
                  const std::vector<const assets::PatchInfo*>* patches = nullptr) {
    std::printf("  %s: %zu\n", what, bundles.size());
    for (size_t i = 0; i < bundles.size(); ++i) {
        const auto* b = bundles[i];
        std::printf("    %-16s %12lld bytes  %s\n", b->name.c_str(),
                    static_cast<long long>(b->size), b->file.c_str());
        if (patches && (*patches)[i])
            std::printf("      by patch %s: %lld bytes transferred\n", (*patches)[i]->file.c_str(),
                        static_cast<long long>((*patches)[i]->size));
    }
}

int Run(const std::vector<std::string>& args) {
    ArgReader reader(args);
    const std::string packageName = reader.Option("package");
    const bool json = reader.Flag("json");
    reader.RejectUnknown();
    if (reader.Positional().size() != 3)
        throw UsageError("DIR FROM TO are required");
    const PackageFolder folder = PackageFolder::Open(reader.Positional()[0]);
    const PackageEntry& package = folder.Select(packageName);
    const std::string from = PackageFolder::SelectVersion(package, reader.Positional()[1]);
    const std::string to = PackageFolder::SelectVersion(package, reader.Positional()[2]);
    const auto fromManifest = PackageFolder::ReadManifest(package, from);
    const auto toManifest = PackageFolder::ReadManifest(package, to);
    const VersionDiff diff = Diff(fromManifest, toManifest);
    const AssetDiff assetDiff = DiffAssets(package, fromManifest, toManifest);
    std::vector<std::string> missing = MissingBundles(package, fromManifest);
    for (auto& line : MissingBundles(package, toManifest))
        if (std::find(missing.begin(), missing.end(), line) == missing.end())
            missing.push_back(std::move(line));

    if (json) {
        const Json out = {{"package", package.name},
                          {"from", from},
                          {"to", to},
                          {"added", BundlesJson(diff.added, &diff.patchOf)},
                          {"removed", BundlesJson(diff.removed)},
                          {"kept", BundlesJson(diff.kept)},
                          {"downloadBytes", diff.downloadBytes},
                          {"storedBytes", diff.storedBytes},
                          {"downloadFiles", diff.added.size()},
                          {"assets",
                           {{"added", AssetsJson(assetDiff.added)},
                            {"removed", AssetsJson(assetDiff.removed)},
                            {"changed", AssetsJson(assetDiff.changed)}}},
                          {"missingBundles", missing}};
        std::printf("%s\n", out.dump(2).c_str());
        return missing.empty() ? 0 : 1;
    }
    std::printf("Package %s: %s -> %s\n", package.name.c_str(), from.c_str(), to.c_str());
    PrintBundles("added", diff.added, &diff.patchOf);
    PrintBundles("removed", diff.removed);
    PrintBundles("kept", diff.kept);
    PrintAssets("added", assetDiff.added);
    PrintAssets("removed", assetDiff.removed);
    PrintAssets("changed", assetDiff.changed);
    std::printf("A player on %s downloads %zu file%s, %lld bytes, to reach %s\n", from.c_str(),
                diff.added.size(), diff.added.size() == 1 ? "" : "s",
                static_cast<long long>(diff.downloadBytes), to.c_str());
    if (diff.downloadBytes != diff.storedBytes)
        std::printf("  (the bundles themselves: %lld bytes; patches save %lld)\n",
                    static_cast<long long>(diff.storedBytes),
                    static_cast<long long>(diff.storedBytes - diff.downloadBytes));
    // Diagnostics (stderr), after the answer.
    std::fflush(stdout);
    for (const auto& line : missing)
        std::fprintf(stderr, "%s\n", line.c_str());
    return missing.empty() ? 0 : 1;
}

const CommandRegistrar registrar(
    {"diff", "diff DIR FROM TO [--package P] [--json]",
     "compare two versions of a package: bundles added, removed and kept, bytes to download "
     "(patches where they are smaller), assets added, removed and changed",
     Run});

const CommandDetailsRegistrar details(
    "diff",
    "  DIR           a folder as `manna pack --out` writes it, or one package's folder\n"
    "  FROM, TO      two versions of the package that have manifests in DIR\n"
    "  --package P   the package, when DIR holds several\n"
    "  --json        one JSON object instead of text\n"
    "\n"
    "Exit 1 when a manifest cannot be read or a bundle is missing, 2 for bad usage or input\n"
    "(not a package folder, an unknown package or version, unreadable files).\n");

}  // namespace
}  // namespace manna::app

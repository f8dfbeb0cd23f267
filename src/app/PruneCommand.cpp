// manna prune DIR --keep N [--package P] [--dry-run]: removes the versions
// older than the last N (by sequence) and the bundles no kept version uses.
// Never removed: the current version, a version still in rollout, the one
// published before a current version in rollout (the devices outside play
// it), and staged versions above the current one. The publish record stays
// whole: the sequences it lists still bound what may be published.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "app/Command.h"
#include "app/Release.h"
#include "platform/assets/cache/Cache.h"
#include "platform/assets/format/PackageVersion.h"

namespace manna::app {
namespace {

namespace fs = std::filesystem;
using assets::Manifest;

struct Plan {
    std::vector<std::string> versions;                     // removed
    std::vector<std::pair<std::string, int64_t>> bundles;  // removed, with size
};

Plan PlanPrune(const PackageEntry& package, size_t keep) {
    std::vector<Manifest> manifests;
    for (const auto& version : package.versions) {
        try {
            manifests.push_back(PackageFolder::ReadManifest(package, version));
        } catch (const assets::PackageFormatError& e) {
            throw std::runtime_error(std::string(e.what()) +
                                     ": what it uses is unknown, so nothing is pruned; mend or "
                                     "remove it first");
        }
    }
    std::sort(manifests.begin(), manifests.end(),
              [](const Manifest& a, const Manifest& b) { return a.Sequence() > b.Sequence(); });
    const Manifest* current = nullptr;
    for (const auto& m : manifests)
        if (package.currentVersion == m.Version())
            current = &m;
    std::set<std::string> kept;
    for (size_t i = 0; i < manifests.size(); ++i) {
        const Manifest& m = manifests[i];
        const bool inRollout = m.RolloutBasisPoints() < assets::ManifestTerms::kFullRollout;
        const bool stagedAbove = current && m.Sequence() > current->Sequence();
        if (i < keep || &m == current || inRollout || stagedAbove)
            kept.insert(m.Version());
    }
    if (current && current->RolloutBasisPoints() < assets::ManifestTerms::kFullRollout) {
        // The devices outside the rollout play what was published before it.
        std::optional<PublishedVersion> previous;
        for (const auto& entry : PublishedVersions(package))
            if (entry.sequence < current->Sequence() &&
                (!previous || entry.sequence > previous->sequence))
                previous = entry;
        if (previous)
            kept.insert(previous->version);
    }
    Plan plan;
    std::set<std::string> used;
    for (const auto& m : manifests) {
        if (!kept.count(m.Version())) {
            plan.versions.push_back(m.Version());
            continue;
        }
        for (const auto& bundle : m.Bundles())
            used.insert(bundle.file);
    }
    std::error_code ec;
    std::set<std::pair<std::string, int64_t>> bundles;
    for (const auto& entry : fs::directory_iterator(package.folder, ec)) {
        const std::string file = entry.path().filename().string();
        const std::string suffix = ".bundle";
        if (file.size() != 64 + suffix.size() || file.compare(64, suffix.size(), suffix) != 0 ||
            !assets::Cache::IsValidHash(file.substr(0, 64)) || used.count(file) ||
            !entry.is_regular_file(ec))
            continue;
        bundles.insert({file, static_cast<int64_t>(entry.file_size(ec))});
    }
    if (ec)
        throw InputError("cannot list '" + package.folder.string() + "': " + ec.message());
    plan.bundles.assign(bundles.begin(), bundles.end());
    return plan;
}

void Remove(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
    if (ec)
        throw std::runtime_error("cannot remove '" + file.string() + "': " + ec.message());
}

int Run(const std::vector<std::string>& args) {
    ArgReader reader(args);
    const std::string packageName = reader.Option("package");
    const std::string keepText = reader.Option("keep");
    const bool dryRun = reader.Flag("dry-run");
    reader.RejectUnknown();
    if (reader.Positional().size() != 1)
        throw UsageError("one DIR is required");
    size_t keep = 0;
    const auto [end, error] =
        std::from_chars(keepText.data(), keepText.data() + keepText.size(), keep);
    if (keepText.empty() || error != std::errc() || end != keepText.data() + keepText.size() ||
        keep < 1)
        throw UsageError("--keep N is required: the number of latest versions to keep, 1 or more");
    const PackageFolder folder = PackageFolder::Open(reader.Positional()[0]);
    std::vector<const PackageEntry*> chosen;
    if (packageName.empty())
        for (const auto& package : folder.packages())
            chosen.push_back(&package);
    else
        chosen.push_back(&folder.Select(packageName));

    // Every package is planned before anything is removed.
    std::vector<Plan> plans;
    for (const auto* package : chosen)
        plans.push_back(PlanPrune(*package, keep));
    const char* verb = dryRun ? "would remove" : "removed";
    size_t versions = 0, bundles = 0;
    int64_t bytes = 0;
    for (size_t i = 0; i < chosen.size(); ++i) {
        const PackageEntry& package = *chosen[i];
        for (const auto& version : plans[i].versions) {
            std::printf("  %s version %s (%s, %s)\n", verb, version.c_str(),
                        assets::ManifestFileName(package.name, version).c_str(),
                        assets::SignatureFileName(package.name, version).c_str());
            if (!dryRun) {
                // The manifest first: a version without it is no version.
                Remove(package.ManifestPath(version));
                Remove(package.SignaturePath(version));
            }
            ++versions;
        }
        for (const auto& [file, size] : plans[i].bundles) {
            std::printf("  %s bundle %s (%lld bytes)\n", verb, file.c_str(),
                        static_cast<long long>(size));
            if (!dryRun)
                Remove(package.folder / file);
            ++bundles;
            bytes += size;
        }
    }
    std::printf("%s %zu version%s and %zu bundle%s (%lld bytes) from '%s'%s\n",
                dryRun ? "Would prune" : "Pruned", versions, versions == 1 ? "" : "s", bundles,
                bundles == 1 ? "" : "s", static_cast<long long>(bytes), folder.dir().c_str(),
                dryRun ? "; dry run: nothing removed" : "");
    return 0;
}

const CommandRegistrar registrar(
    {"prune", "prune DIR --keep N [--package P] [--dry-run]",
     "remove versions older than the last N and the bundles no kept version uses; the current "
     "version and versions in rollout are kept",
     Run});

}  // namespace
}  // namespace manna::app

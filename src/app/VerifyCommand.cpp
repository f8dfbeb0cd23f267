// manna verify DIR --public-key KEY [--margin D] [--json]: checks a package
// folder as a player's shell would before using it: every version file,
// manifest and signature (and its expiry), the current version's sequence
// against every published one, and every bundle's size, hash and entries
// with the hashes of the assets the manifest hashes. Each problem is one line
// (a bad bundle names every version using it); exit 1 when there is any. A
// current version that expires within the margin is a warning. Every patch is
// checked too: its size and hash, and that applied to its old bundle it gives
// the new one.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "app/Command.h"
#include "app/PackageFolder.h"
#include "app/Release.h"
#include "platform/assets/format/BundlePatch.h"
#include "platform/assets/format/BundleReader.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/format/UtcTime.h"
#include "platform/assets/trust/Signature.h"
#include "platform/assets/trust/TrustedManifest.h"
#include "platform/engine/Clock.h"

namespace manna::app {
namespace {

namespace fs = std::filesystem;
using assets::Manifest;
using assets::PublicKey;

using Json = nlohmann::ordered_json;

class Verifier {
public:
    Verifier(const PublicKey& key, int64_t margin, int64_t now)
        : key_(key), margin_(margin), now_(now) {}

    void CheckPackage(const PackageEntry& package) {
        ++packages_;
        Json versions = Json::array();
        CheckVersionFile(package);
        if (package.versions.empty())
            Problem("package '" + package.name + "' has no manifest");
        for (const auto& version : package.versions)
            versions.push_back(CheckVersion(package, version));
        CheckCurrent(package);
        json_.push_back({{"name", package.name},
                         {"currentVersion",
                          package.currentVersion ? Json(*package.currentVersion) : Json(nullptr)},
                         {"versions", versions}});
    }

    // The problems, each bad bundle with every version that uses it, and the
    // sum-up of a key that matches nothing.
    std::vector<std::string> Problems() const {
        std::vector<std::string> lines = problems_;
        for (const auto& [key, check] : bundles_)
            if (check.line)
                lines[*check.line] =
                    fmt::format("Bundle '{}' ({} of {} {}): {}", check.file, check.name,
                                check.package, fmt::join(check.versions, ", "), check.reason);
        return lines;
    }
    std::vector<std::string> Notes() const {
        std::vector<std::string> notes = warnings_;
        if (signatures_ > 0 && badSignatures_ == signatures_)
            notes.push_back(fmt::format(
                "Every signature ({}) fails with this key: wrong key? --public-key must be the "
                "key the folder's versions are signed with",
                signatures_));
        return notes;
    }
    const Json& Packages() const { return json_; }
    std::string Summary(const fs::path& dir) const {
        return fmt::format(
            "Verified '{}': {} package{}, {} version{}, {} bundle{}: {}{}", dir.string(), packages_,
            packages_ == 1 ? "" : "s", versions_, versions_ == 1 ? "" : "s", bundles_.size(),
            bundles_.size() == 1 ? "" : "s",
            problems_.empty()
                ? std::string("no problems")
                : fmt::format("{} problem{}", problems_.size(), problems_.size() == 1 ? "" : "s"),
            warnings_.empty() ? std::string()
                              : fmt::format(", {} warning{}", warnings_.size(),
                                            warnings_.size() == 1 ? "" : "s"));
    }

private:
    void Problem(std::string line) { problems_.push_back(std::move(line)); }

    void CheckVersionFile(const PackageEntry& package) {
        const std::string file = assets::VersionFileName(package.name);
        if (!package.versionFileText) {
            // A folder of staged versions only has no version file yet.
            if (!HasPublishRecord(package))
                Problem("Version file '" + file + "': missing");
        } else if (!package.versionFileProblem.empty()) {
            Problem("Version file '" + file + "': " + package.versionFileProblem);
        } else if (!package.HasVersion(*package.currentVersion)) {
            Problem("Version file '" + file + "': names version '" + *package.currentVersion +
                    "', which has no manifest");
        }
    }

    // What stops every client: a current version below one published, or one
    // about to expire.
    void CheckCurrent(const PackageEntry& package) {
        if (!package.currentVersion || !package.HasVersion(*package.currentVersion))
            return;
        Manifest manifest;
        try {
            manifest = PackageFolder::ReadManifest(package, *package.currentVersion);
        } catch (const assets::PackageFormatError&) {
            return;  // named with its version
        }
        const std::string file = assets::ManifestFileName(package.name, manifest.Version());
        if (const auto highest = HighestPublished(package, manifest.Version());
            highest && highest->sequence >= manifest.Sequence())
            Problem(fmt::format(
                "Version file '{}': current version '{}' has sequence {}, not above sequence {} "
                "published for version '{}': every player that took that version refuses it; "
                "publish a version packed after it",
                assets::VersionFileName(package.name), manifest.Version(), manifest.Sequence(),
                highest->sequence, highest->version));
        if (now_ < manifest.ExpiresAt() && manifest.ExpiresAt() - now_ < margin_)
            warnings_.push_back(fmt::format(
                "Warning: manifest '{}' of the current version expires at {}, within the {} "
                "margin: renew it (`manna renew`)",
                file, assets::FormatUtcTime(manifest.ExpiresAt()), DurationText(margin_)));
    }

    Json CheckVersion(const PackageEntry& package, const std::string& version) {
        ++versions_;
        Json out = {{"version", version}};
        const auto bytes = PackageFolder::ReadFile(package.ManifestPath(version));
        const auto signature = PackageFolder::ReadFile(package.SignaturePath(version));
        const std::string manifestFile = assets::ManifestFileName(package.name, version);
        if (!signature) {
            Problem("Failed to load manifest '" + manifestFile + "': signature file '" +
                    assets::SignatureFileName(package.name, version) + "' is missing");
            return out;
        }
        // Through the gate a player's shell uses, on its clock; nothing is
        // parsed unless the signature holds.
        ++signatures_;
        const std::string text = bytes.value_or("");
        assets::ManifestEvidence evidence{.bytes = text,
                                          .signature = *signature,
                                          .package = package.name,
                                          .version = version,
                                          .now = now_,
                                          .rollback = assets::RollbackPolicy::Checked};
        auto admitted = assets::TrustedManifest::Admit(evidence, key_);
        if (!admitted && admitted.refusal->reason == assets::ManifestRefusalReason::Expired) {
            Problem("Manifest '" + manifestFile + "': expired at " +
                    assets::FormatUtcTime(admitted.refusal->expiredAt) +
                    " (players refuse it; renew it with `manna renew`)");
            // Its bundles are checked all the same, for the publisher.
            evidence.rollback = assets::RollbackPolicy::Unchecked;
            admitted = assets::TrustedManifest::Admit(evidence, key_);
        }
        out["signatureOk"] =
            admitted || admitted.refusal->reason != assets::ManifestRefusalReason::Signature;
        if (!admitted) {
            if (admitted.refusal->reason == assets::ManifestRefusalReason::Signature)
                ++badSignatures_;
            Problem(admitted.refusal->message);
            return out;
        }
        const Manifest& manifest = *admitted.manifest;
        out["sequence"] = manifest.Sequence();
        out["expires"] = assets::FormatUtcTime(manifest.ExpiresAt());
        out["rollout"] = PercentText(manifest.RolloutBasisPoints());
        CheckBundles(package, manifest);
        return out;
    }

    void CheckBundles(const PackageEntry& package, const Manifest& manifest) {
        std::map<int32_t, std::vector<const assets::AssetInfo*>> assetsOf;
        for (const auto& asset : manifest.Assets())
            assetsOf[asset.bundle].push_back(&asset);
        const std::string of = " of " + package.name + " " + manifest.Version();
        for (size_t i = 0; i < manifest.Bundles().size(); ++i) {
            const auto& bundle = manifest.Bundles()[i];
            const fs::path path = package.folder / bundle.file;
            if (!CheckBundleFile(path, bundle, package.name, manifest.Version()))
                continue;
            for (const auto& patch : bundle.patches)
                CheckPatch(package, bundle, patch, of);
            const auto reader = assets::BundleReader::Open(path);
            for (const auto* asset : assetsOf[static_cast<int32_t>(i)]) {
                const auto* entry = reader->Find(asset->address);
                if (!entry)
                    Problem("Asset '" + asset->address + "'" + of + ": not in bundle '" +
                            bundle.file + "'");
                else if (asset->sha256 && reader->HashEntry(*entry) != *asset->sha256)
                    Problem("Asset '" + asset->address + "'" + of +
                            ": its bytes do not match the manifest's SHA-256");
            }
        }
    }

    // Size, hash and entry table, once per file however many versions share
    // it (each is named on its line); false when the bundle cannot be read
    // for its entries.
    bool CheckBundleFile(const fs::path& path, const assets::BundleInfo& bundle,
                         const std::string& package, const std::string& version) {
        const std::string key = path.string() + "\n" + bundle.sha256;
        if (auto done = bundles_.find(key); done != bundles_.end()) {
            done->second.versions.push_back(version);
            return !done->second.line;
        }
        BundleCheck& check = bundles_[key];
        check = {bundle.file, bundle.name, package, {version}, {}, std::nullopt};
        auto problem = BundleFileProblem(path, bundle);
        if (!problem) {
            try {
                assets::BundleReader::Open(path);
            } catch (const assets::PackageFormatError& e) {
                problem = e.what();
            }
        }
        if (!problem)
            return true;
        check.reason = *problem;
        check.line = problems_.size();
        Problem({});  // written by Problems(), once every user is known
        return false;
    }

    // A file's bytes when it has this size and hash; otherwise the problem.
    std::optional<std::string> ReadChecked(const fs::path& path, int64_t size,
                                           const std::string& sha256, const std::string& name) {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) {
            Problem(name + ": missing");
            return std::nullopt;
        }
        if (static_cast<int64_t>(fs::file_size(path, ec)) != size) {
            Problem(fmt::format("{}: size is {} bytes, the manifest says {}", name,
                                fs::file_size(path, ec), size));
            return std::nullopt;
        }
        auto bytes = PackageFolder::ReadFile(path);
        if (!bytes)
            throw InputError("cannot read " + path.string());
        if (const auto hash = assets::Sha256::HexOf(*bytes); hash != sha256) {
            Problem(name + ": SHA-256 is " + hash + ", the manifest says " + sha256);
            return std::nullopt;
        }
        return bytes;
    }

    // The patch file, and its result from the old bundle (content-addressed
    // beside it), once per patch file.
    void CheckPatch(const PackageEntry& package, const assets::BundleInfo& bundle,
                    const assets::PatchInfo& patch, const std::string& of) {
        const fs::path path = package.folder / patch.file;
        if (!patches_.insert(path.string() + "\n" + patch.sha256 + "\n" + bundle.sha256).second)
            return;
        const std::string name =
            "Patch '" + patch.file + "' (to bundle '" + bundle.file + "'" + of + ")";
        const auto bytes = ReadChecked(path, patch.size, patch.sha256, name);
        if (!bytes)
            return;
        const fs::path basePath = package.folder / assets::BundleFileName(patch.from);
        const auto base = PackageFolder::ReadFile(basePath);
        if (!base || assets::Sha256::HexOf(*base) != patch.from) {
            Problem(name + ": its old bundle " + patch.from +
                    " is not in the folder, so the patch cannot be checked");
            return;
        }
        const auto target = PackageFolder::ReadFile(package.folder / bundle.file);
        try {
            const std::string made = assets::ApplyBundlePatch(
                *base, *bytes, {bundle.file, static_cast<uint64_t>(bundle.size), bundle.sha256});
            if (!target || made != *target)
                Problem(name + ": it does not give the bundle");
        } catch (const assets::PackageFormatError& e) {
            Problem(name + ": " + e.what());
        }
    }

    struct BundleCheck {
        std::string file, name, package;
        std::vector<std::string> versions;
        std::string reason;
        std::optional<size_t> line;  // its problem line; none when whole
    };

    const PublicKey& key_;
    const int64_t margin_, now_;
    std::vector<std::string> problems_, warnings_;
    size_t packages_ = 0, versions_ = 0, signatures_ = 0, badSignatures_ = 0;
    std::map<std::string, BundleCheck> bundles_;
    Json json_ = Json::array();
    std::set<std::string> patches_;
};

int Run(const std::vector<std::string>& args) {
    ArgReader reader(args);
    const std::string keyArgument = reader.Option("public-key");
    const bool json = reader.Flag("json");
    const int64_t margin = MarginOption(reader);
    reader.RejectUnknown();
    if (reader.Positional().size() != 1)
        throw UsageError("one DIR is required");
    if (keyArgument.empty())
        throw UsageError("--public-key KEY is required");
    const PublicKey key = ReadPublicKey(keyArgument, "public-key");
    const PackageFolder folder = PackageFolder::Open(reader.Positional()[0]);

    // The time as a player's shell reads it.
    Verifier verifier(key, margin, static_cast<int64_t>(engine::SystemUtcClock().Now()));
    for (const auto& package : folder.packages())
        verifier.CheckPackage(package);
    const auto problems = verifier.Problems();
    const auto notes = verifier.Notes();
    if (json) {
        const Json out = {{"folder", folder.dir().string()},
                          {"ok", problems.empty()},
                          {"packages", verifier.Packages()},
                          {"problems", problems},
                          {"warnings", notes},
                          {"summary", verifier.Summary(folder.dir())}};
        std::printf("%s\n", out.dump(2).c_str());
        return problems.empty() ? 0 : 1;
    }
    // Printed only once every file was read, so unreadable input stays one line.
    // The problems and warnings are diagnostics (stderr); the summary is the answer (stdout).
    for (const auto& line : problems)
        std::fprintf(stderr, "%s\n", line.c_str());
    for (const auto& line : notes)
        std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::printf("%s\n", verifier.Summary(folder.dir()).c_str());
    return problems.empty() ? 0 : 1;
}

const CommandRegistrar registrar(
    {"verify", "verify DIR --public-key KEY [--margin D] [--json]",
     "check every version file, manifest, signature and bundle of a package folder", Run});

const CommandDetailsRegistrar details(
    "verify",
    "  DIR               a folder as `manna pack --out` writes it, or one package's folder\n"
    "  --public-key KEY  the key the manifests must be signed with: the hex `manna keygen`\n"
    "                    prints, the PEM text of package-signing.pub, or that file's path\n"
    "  --margin D        warn when the current version expires within D (default 14d)\n"
    "  --json            one JSON object (packages, problems, warnings) instead of text\n"
    "\n"
    "Prints each problem on its own line, then warnings, then a summary. Exit 0 when there\n"
    "is no problem, 1 when there are problems (an expired current version, or one whose\n"
    "sequence is not above every published one, among them), 2 for bad usage or input\n"
    "(not a package folder, unreadable files).\n");

}  // namespace
}  // namespace manna::app

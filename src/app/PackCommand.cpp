// manna pack CONTENT_DIR --package NAME --version V --out DIR --key KEYFILE
//            [--sequence N] [--expiry WHEN] [--rollout PERCENT] [--publish]
//            [--replace] [--new-key] [--margin DURATION] [--dry-run]
//            [--patch-from-last N] [--level L]
//
// Stages a version: its bundles, manifest and signature, without touching the
// version file; --publish then makes it current through publish's checks.
// Refused, one line each: an expiry in the past or within the margin, a
// version name already packed with other content (unless --replace), a key
// other than the folder's (unless --new-key). The same content packed again
// under its name is left as it is, so a rebuild does not take a new sequence.

#include <charconv>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "app/Command.h"
#include "app/Release.h"
#include "platform/assets/format/UtcTime.h"
#include "platform/assets/tools/Packer.h"
#include "platform/assets/trust/TrustedManifest.h"

namespace manna::app {
namespace {

using assets::Manifest;

// Turns the text of --sequence into a number. from_chars must use up the whole text: "12x" stops
// at the x and is refused, as are an empty text, a leading plus sign and a value too big for
// int64_t; 0 and -3 parse but fall below 1.
int64_t SequenceOption(const std::string& text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > assets::ManifestTerms::kMaxSequence)
        throw UsageError("--sequence must be a whole number from 1 to 2^53, not '" + text + "'");
    return value;
}

// A refusal: one line on the error stream, exit 1, nothing written.
[[noreturn]] void Refuse(const std::string& line) {
    throw std::runtime_error(line);
}

// The content of a manifest without its terms: what "the same content" means.
// Patches are left out: they follow from the versions beside it at packing.
std::string ContentOf(const Manifest& manifest) {
    std::vector<assets::BundleInfo> bundles = manifest.Bundles();
    for (auto& bundle : bundles)
        bundle.patches.clear();
    return Manifest::Build(manifest.PackageName(), manifest.Version(), std::move(bundles),
                           manifest.Assets())
        .Serialize();
}

// The folder's key: the signature of its highest-sequence manifest checked
// with ours. False when it is signed with another key.
bool SignedWithKey(const PackageEntry& package, const assets::PublicKey& key,
                   std::string& checkedVersion) {
    int64_t highest = 0;
    for (const auto& version : package.versions) {
        try {
            const int64_t sequence = PackageFolder::ReadManifest(package, version).Sequence();
            if (sequence > highest && PackageFolder::ReadFile(package.SignaturePath(version))) {
                highest = sequence;
                checkedVersion = version;
            }
        } catch (const assets::PackageFormatError&) {
        }
    }
    if (checkedVersion.empty())
        return true;
    const std::string bytes =
        PackageFolder::ReadFile(package.ManifestPath(checkedVersion)).value_or("");
    const std::string signature =
        PackageFolder::ReadFile(package.SignaturePath(checkedVersion)).value_or("");
    return static_cast<bool>(
        assets::TrustedManifest::Admit({.bytes = bytes,
                                        .signature = signature,
                                        .package = package.name,
                                        .version = checkedVersion,
                                        .rollback = assets::RollbackPolicy::Unchecked},
                                       key));
}

void PrintRelease(const std::vector<std::string>& problems, const std::string& what) {
    for (const auto& line : problems)
        std::fprintf(stderr, "%s\n", line.c_str());
    Refuse(what);
}

int SmallOption(const std::string& name, const std::string& text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw UsageError("--" + name + " must be a whole number from " + std::to_string(low) +
                         " to " + std::to_string(high) + ", not '" + text + "'");
    return value;
}

int Run(const std::vector<std::string>& args) {
    ArgReader reader(args);
    assets::PackOptions options;
    options.package = reader.Option("package");
    options.version = reader.Option("version");
    options.outFolder = reader.Option("out");
    const std::string keyFile = reader.Option("key");
    const bool hasSequence = reader.HasOption("sequence");
    const std::string sequence = reader.Option("sequence");
    const bool hasExpiry = reader.HasOption("expiry");
    const std::string expiry = reader.Option("expiry");
    if (reader.HasOption("rollout"))
        options.rolloutBasisPoints = PercentOption(reader.Option("rollout"), "--rollout");
    const bool publish = reader.Flag("publish");
    const bool replace = reader.Flag("replace");
    const bool newKey = reader.Flag("new-key");
    const bool dryRun = reader.Flag("dry-run");
    const int64_t margin = MarginOption(reader);
    const bool hasPatchFrom = reader.HasOption("patch-from-last");
    const std::string patchFrom = reader.Option("patch-from-last");
    const bool hasLevel = reader.HasOption("level");
    const std::string level = reader.Option("level");
    reader.RejectUnknown();
    if (reader.Positional().size() != 1)
        throw UsageError("one CONTENT_DIR is required");
    for (const auto& [name, value] : {std::pair{"package", options.package},
                                      {"version", options.version},
                                      {"out", options.outFolder.string()},
                                      {"key", keyFile}})
        if (value.empty())
            throw UsageError(std::string("--") + name + " is required");
    options.contentFolder = reader.Positional()[0];
    if (hasSequence)
        options.sequence = SequenceOption(sequence);
    const auto now = static_cast<int64_t>(std::time(nullptr));
    if (hasPatchFrom)
        options.patchFromLast =
            SmallOption("patch-from-last", patchFrom, 0, assets::kMaxPatchFromLast);
    if (hasLevel)
        options.compressionLevel = SmallOption("level", level, 0, 22);
    if (hasExpiry) {
        options.expiresAt = assets::ParseExpiry(expiry, now);
        if (!options.expiresAt)
            throw UsageError(
                "--expiry must be a time (2027-12-24T13:00:00Z), a date (2027-12-24) "
                "or a duration (365d, 12h, 30m), not '" +
                expiry + "'");
        if (*options.expiresAt <= now)
            Refuse("--expiry " + expiry + " is in the past (" +
                   assets::FormatUtcTime(*options.expiresAt) +
                   "): every player would refuse the version; give a later one, e.g. --expiry "
                   "365d");
        if (*options.expiresAt - now < margin)
            Refuse("--expiry " + expiry + " (" + assets::FormatUtcTime(*options.expiresAt) +
                   ") is within the " + DurationText(margin) +
                   " margin: players would soon refuse the version; give a later --expiry or a "
                   "smaller --margin");
    }
    options.writeVersionFile = false;

    const auto key = assets::PrivateKey::FromFile(keyFile);
    const auto existing = PackageFolder::OpenPackage(options.outFolder / options.package);
    std::string keyVersion;
    if (existing && !newKey && !SignedWithKey(*existing, key.Public(), keyVersion))
        Refuse("the versions in '" + existing->folder.string() + "' (latest " + keyVersion +
               ") are signed with another key than '" + keyFile +
               "', and players hold that one: sign with the folder's key, or give --new-key to "
               "change keys (players must be given the new public key first)");

    // Built in memory first: the checks below need the manifest.
    assets::PackOptions trial = options;
    trial.dryRun = true;
    auto planned = assets::Pack(trial, key);
    bool unchanged = false;
    if (existing && existing->HasVersion(options.version)) {
        const Manifest before = PackageFolder::ReadManifest(*existing, options.version);
        unchanged = ContentOf(before) == ContentOf(planned.manifest);
        if (!unchanged && !replace)
            Refuse("version " + options.version + " of " + options.package +
                   " is already packed with other content (sequence " +
                   std::to_string(before.Sequence()) +
                   "): pack it under a new version name, or give --replace");
        if (unchanged) {
            std::printf(
                "Version %s of %s is already packed with this content (sequence %lld, expires "
                "%s): nothing packed (`manna renew` gives it a later expiry)\n",
                options.version.c_str(), options.package.c_str(),
                static_cast<long long>(before.Sequence()),
                assets::FormatUtcTime(before.ExpiresAt()).c_str());
            planned.manifest = before;
        }
    }
    if (publish && existing) {
        const auto problems = TermProblems(*existing, planned.manifest, margin, now);
        if (!problems.empty())
            PrintRelease(problems, "Not packed: version " + options.version +
                                       " could not be published (the lines above say why)");
    }
    const auto& terms = planned.manifest.Terms();
    if (dryRun) {
        if (!unchanged) {
            std::printf(
                "Would pack %s version %s (sequence %lld, expires %s): %zu assets in %zu bundles "
                "(%lld bytes) into %s\n",
                options.package.c_str(), options.version.c_str(),
                static_cast<long long>(terms.sequence),
                assets::FormatUtcTime(terms.expiresAt).c_str(), planned.assetCount,
                planned.bundleFiles.size(), static_cast<long long>(planned.totalBundleBytes),
                planned.packageFolder.c_str());
            for (const auto& file : planned.newBundleFiles)
                std::printf("  would write %s\n", file.c_str());
            std::printf("  would write %s\n  would write %s\n",
                        assets::SignatureFileName(options.package, options.version).c_str(),
                        assets::ManifestFileName(options.package, options.version).c_str());
        }
        if (publish)
            std::printf(
                "  would set %s to %s (now %s)\n", assets::VersionFileName(options.package).c_str(),
                options.version.c_str(),
                existing && existing->currentVersion ? existing->currentVersion->c_str() : "none");
        std::printf("Dry run: nothing written\n");
        return 0;
    }

    if (existing)
        EnsurePublishRecord(*existing);
    if (!unchanged) {
        const auto result = assets::Pack(options, key);
        std::printf(
            "Packed %s version %s (sequence %lld, expires %s): %zu assets in %zu bundles "
            "(%lld bytes) into %s\n",
            options.package.c_str(), options.version.c_str(),
            static_cast<long long>(result.terms.sequence),
            assets::FormatUtcTime(result.terms.expiresAt).c_str(), result.assetCount,
            result.bundleFiles.size(), static_cast<long long>(result.totalBundleBytes),
            result.packageFolder.c_str());
        if (!result.patchFiles.empty())
            std::printf("  %zu patches from earlier versions (%lld bytes)\n",
                        result.patchFiles.size(), static_cast<long long>(result.totalPatchBytes));
        std::printf("  %s\n  %s\n", result.manifestFile.c_str(), result.signatureFile.c_str());
    }
    const auto staged = PackageFolder::OpenPackage(options.outFolder / options.package);
    if (!staged)
        Refuse("'" + (options.outFolder / options.package).string() + "' vanished while packing");
    // A new folder's record starts empty: the version just staged is not published.
    EnsurePublishRecord(*staged, options.version);
    if (!publish) {
        std::printf("Staged; `manna publish %s %s --public-key KEY` makes it current\n",
                    staged->folder.c_str(), options.version.c_str());
        return 0;
    }
    const auto problems = ReleaseProblems(*staged, options.version, key.Public(), margin, now);
    if (!problems.empty())
        PrintRelease(problems, "Packed but not published: the lines above say why");
    MakeCurrent(*staged, options.version, terms.sequence);
    std::printf("Published %s version %s (sequence %lld): %s now names it\n",
                options.package.c_str(), options.version.c_str(),
                static_cast<long long>(terms.sequence),
                assets::VersionFileName(options.package).c_str());
    return 0;
}

const CommandRegistrar registrar(
    {"pack",
     "pack CONTENT_DIR --package NAME --version V --out DIR --key KEYFILE [--sequence N] "
     "[--expiry WHEN] [--rollout PERCENT] [--publish] [--replace] [--new-key] [--margin D] "
     "[--dry-run] [--patch-from-last N] [--level L]",
     "stage a signed package version from a content folder (its package.json); the sequence "
     "defaults to one more than the highest in DIR, the expiry to 365d; --publish makes it "
     "current; entries are compressed at zstd level L (default 3, 0: raw) and patches written "
     "from the last N versions in DIR (default 3)",
     Run});

const CommandDetailsRegistrar details(
    "pack",
    "  --rollout P     the share of devices that take it, in percent (default 100;\n"
    "                  `manna rollout` changes it later)\n"
    "  --publish       make the version current after publish's checks (without it the\n"
    "                  version file is left alone: `manna publish` does that later)\n"
    "  --replace       pack a version name already packed with other content again\n"
    "  --new-key       sign with another key than the folder's earlier versions\n"
    "  --margin D      how far ahead the expiry must lie (default 14d)\n"
    "  --dry-run       say what would be written, write nothing\n"
    "\n"
    "The same content packed again under its version name is left as it is (no new\n"
    "sequence). Exit 1 when the pack is refused (one line saying what to do), 2 for bad\n"
    "usage.\n");

}  // namespace
}  // namespace manna::app

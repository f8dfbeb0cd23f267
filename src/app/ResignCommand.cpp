// manna rollout DIR VERSION PERCENT --key KEYFILE and manna renew DIR VERSION
// --key KEYFILE: sign a packed version again with other terms and the same
// content and sequence, which players accept again for the same version: a
// new rollout share (a device inside stays inside as it rises), or a later
// expiry.

#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <stdexcept>

#include "app/Command.h"
#include "app/Release.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/format/UtcTime.h"
#include "platform/assets/trust/TrustedManifest.h"

namespace manna::app {
namespace {

using assets::Manifest;
using assets::ManifestTerms;

struct Target {
    PackageFolder folder;
    const PackageEntry* package;
    std::string version;
    Manifest manifest;
};

// The version as it is signed now, refused unless key signed it.
Target Open(ArgReader& reader, size_t positionals, const assets::PrivateKey& key) {
    if (reader.Positional().size() != positionals)
        throw UsageError(positionals == 2 ? "DIR VERSION are required"
                                          : "DIR VERSION PERCENT are required");
    Target target{PackageFolder::Open(reader.Positional()[0]), nullptr, {}, {}};
    target.package = &target.folder.Select(reader.Option("package"));
    target.version = PackageFolder::SelectVersion(*target.package, reader.Positional()[1]);
    const auto bytes = PackageFolder::ReadFile(target.package->ManifestPath(target.version));
    const auto signature = PackageFolder::ReadFile(target.package->SignaturePath(target.version));
    const std::string text = bytes.value_or(""), sig = signature.value_or("");
    const auto admitted =
        assets::TrustedManifest::Admit({.bytes = text,
                                        .signature = sig,
                                        .package = target.package->name,
                                        .version = target.version,
                                        .rollback = assets::RollbackPolicy::Unchecked},
                                       key.Public());
    if (!admitted)
        throw std::runtime_error(admitted.refusal->message +
                                 ": only a version signed with this key is signed again (is "
                                 "--key the folder's key?)");
    target.manifest = *admitted.manifest;
    return target;
}

void Resign(const Target& target, const ManifestTerms& terms, const assets::PrivateKey& key,
            bool dryRun, const std::string& what) {
    const Manifest next =
        Manifest::Build(target.package->name, target.version, target.manifest.Bundles(),
                        target.manifest.Assets(), terms);
    const std::string bytes = next.Serialize();
    if (!dryRun)
        WriteSignedManifest(*target.package, target.version, bytes, key.Sign(bytes));
    std::printf("%s %s version %s: %s (sequence %lld kept)\n", dryRun ? "Would sign" : "Signed",
                target.package->name.c_str(), target.version.c_str(), what.c_str(),
                static_cast<long long>(terms.sequence));
    if (target.package->currentVersion != target.version)
        std::printf(
            "  %s is not the current version (%s)\n", target.version.c_str(),
            target.package->currentVersion ? target.package->currentVersion->c_str() : "none");
    if (dryRun)
        std::printf("Dry run: nothing written\n");
}

int Rollout(const std::vector<std::string>& args) {
    ArgReader reader(args);
    const std::string keyFile = reader.Option("key");
    const bool dryRun = reader.Flag("dry-run");
    if (keyFile.empty())
        throw UsageError("--key KEYFILE is required");
    const auto key = assets::PrivateKey::FromFile(keyFile);
    const Target target = Open(reader, 3, key);
    const int32_t share = PercentOption(reader.Positional()[2], "PERCENT");
    reader.RejectUnknown();
    ManifestTerms terms = target.manifest.Terms();
    const int32_t before = terms.rolloutBasisPoints;
    terms.rolloutBasisPoints = share;
    Resign(target, terms, key, dryRun,
           fmt::format("rollout {} -> {}{}", PercentText(before), PercentText(share),
                       share < before ? " (devices that took it keep it; no new ones take it "
                                        "above the share)"
                                      : ""));
    return 0;
}

int Renew(const std::vector<std::string>& args) {
    ArgReader reader(args);
    const std::string keyFile = reader.Option("key");
    const std::string expiry = reader.Option("expiry", "365d");
    const bool dryRun = reader.Flag("dry-run");
    const int64_t margin = MarginOption(reader);
    if (keyFile.empty())
        throw UsageError("--key KEYFILE is required");
    const auto key = assets::PrivateKey::FromFile(keyFile);
    const Target target = Open(reader, 2, key);
    reader.RejectUnknown();
    const auto now = static_cast<int64_t>(std::time(nullptr));
    const auto expiresAt = assets::ParseExpiry(expiry, now);
    if (!expiresAt)
        throw UsageError(
            "--expiry must be a time (2027-12-24T13:00:00Z), a date (2027-12-24) or a duration "
            "(365d, 12h, 30m), not '" +
            expiry + "'");
    if (*expiresAt <= target.manifest.ExpiresAt())
        throw std::runtime_error(fmt::format(
            "--expiry {} ({}) is not after the version's expiry {}: give a later one", expiry,
            assets::FormatUtcTime(*expiresAt), assets::FormatUtcTime(target.manifest.ExpiresAt())));
    if (*expiresAt - now < margin)
        throw std::runtime_error(
            fmt::format("--expiry {} ({}) is within the {} margin: give a later one", expiry,
                        assets::FormatUtcTime(*expiresAt), DurationText(margin)));
    ManifestTerms terms = target.manifest.Terms();
    terms.expiresAt = *expiresAt;
    Resign(target, terms, key, dryRun,
           fmt::format("expires {} -> {}", assets::FormatUtcTime(target.manifest.ExpiresAt()),
                       assets::FormatUtcTime(*expiresAt)));
    return 0;
}

const CommandRegistrar rolloutRegistrar(
    {"rollout", "rollout DIR VERSION PERCENT --key KEYFILE [--package P] [--dry-run]",
     "sign a version again with a new rollout share (same content and sequence): the share of "
     "devices that take it",
     Rollout});

const CommandDetailsRegistrar rolloutDetails(
    "rollout",
    "  PERCENT       0 to 100, at most two decimals; 0 stops new devices from taking it\n"
    "  --key KEYFILE the private key the version is signed with\n"
    "  --dry-run     say what would be signed, write nothing\n"
    "\n"
    "A device's place in the share comes from its install id and the version, so a device\n"
    "inside stays inside as the share rises. Exit 1 when the version is not signed with\n"
    "KEYFILE, 2 for bad usage or input.\n");

const CommandRegistrar renewRegistrar(
    {"renew",
     "renew DIR VERSION --key KEYFILE [--expiry WHEN] [--package P] [--margin D] [--dry-run]",
     "sign a version again with a later expiry (default 365d from now); same content, sequence "
     "and rollout, which players accept",
     Renew});

}  // namespace
}  // namespace manna::app

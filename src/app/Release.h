#pragma once
// What the release commands (pack --publish, publish, promote, rollout, renew,
// verify, prune) share: which versions of a package folder were published,
// the checks a version passes before it is made current (the ones a player's
// shell makes, done by the publisher first), and the switch itself.
//
// A folder's publish record (<package>.published) lists every version ever made
// current there with its sequence: clients may hold any of them, so a new
// current version must have a higher sequence than all of them. A folder made
// before the record existed (no record file) counts every manifest in it as
// published, which is what the packer of that time did.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/Command.h"
#include "app/PackageFolder.h"
#include "platform/assets/trust/Signature.h"

namespace manna::app {

// How far ahead of now a version's expiry must lie to be published, and
// within which verify warns: --margin DURATION (d, h or m), 14d by default.
constexpr int64_t kDefaultMarginSeconds = int64_t{14} * 86400;
int64_t MarginOption(ArgReader& reader);
std::string DurationText(int64_t seconds);

// The key as text (hex or PEM) or the path of a key file; InputError naming
// the option otherwise.
assets::PublicKey ReadPublicKey(const std::string& argument, const std::string& option);

struct PublishedVersion {
    std::string version;
    int64_t sequence = 0;
};

// The versions clients may hold: the publish record's, and the current one.
// InputError when the record is malformed.
std::vector<PublishedVersion> PublishedVersions(const PackageEntry& package);
bool HasPublishRecord(const PackageEntry& package);

// The highest published sequence of a version other than `except` (none
// when there is none).
std::optional<PublishedVersion> HighestPublished(const PackageEntry& package,
                                                 const std::string& except = {});

// Why the version may not be made current, one line each (nothing: it may):
// its signature with key, every bundle present in the package's folder with
// the right size and hash, a sequence above every other version published in
// `target` (the package itself unless given: promote checks the channel it
// publishes to), and an expiry at least margin ahead of now.
std::vector<std::string> ReleaseProblems(const PackageEntry& package, const std::string& version,
                                         const assets::PublicKey& key, int64_t marginSeconds,
                                         int64_t now, const PackageEntry* target = nullptr);
// The sequence and expiry rules of ReleaseProblems alone, for a manifest not
// yet written.
std::vector<std::string> TermProblems(const PackageEntry& package, const assets::Manifest& manifest,
                                      int64_t marginSeconds, int64_t now);

// Makes the version current: the publish record first, then the version file
// (so the record never lacks what clients may hold). Creates the record from
// the folder's manifests when the folder has none.
void MakeCurrent(const PackageEntry& package, const std::string& version, int64_t sequence);

// Creates the publish record of a folder that has none, listing every manifest
// in it (all were published by the packer that made them) but `staged`.
// Nothing when the folder has a record.
void EnsurePublishRecord(const PackageEntry& package, const std::string& staged = {});

// A bundle file's problem ("missing", "size is ...", "SHA-256 is ..."), or
// nothing when it is whole.
std::optional<std::string> BundleFileProblem(const std::filesystem::path& file,
                                             const assets::BundleInfo& bundle);

// The manifest and signature bytes of a version written in place of the
// old ones, signature first.
void WriteSignedManifest(const PackageEntry& package, const std::string& version,
                         const std::string& bytes, const std::string& signature);

// A share in percent with at most two decimals ("10", "12.5", "0.25", "100")
// in basis points; UsageError naming `what` otherwise.
int32_t PercentOption(const std::string& text, const std::string& what);

// "10%", "12.5%", "0.25%": a rollout share in basis points as text.
std::string PercentText(int32_t basisPoints);

}  // namespace manna::app

#include "app/Release.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <sstream>

#include "platform/assets/cache/Cache.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/format/UtcTime.h"
#include "platform/assets/trust/RolloutBucket.h"
#include "platform/assets/trust/TrustedManifest.h"

namespace manna::app {

namespace fs = std::filesystem;
using assets::Manifest;

namespace {

// A publish record of more lines than this is no record of ours.
constexpr size_t kMaxRecordLines = 1 << 20;

struct Record {
    bool present = false;
    std::vector<PublishedVersion> versions;
};

Record ReadRecord(const PackageEntry& package) {
    const fs::path file = package.folder / PublishRecordName(package.name);
    Record record;
    const auto text = PackageFolder::ReadFile(file);
    if (!text)
        return record;
    record.present = true;
    std::istringstream lines(*text);
    std::string line;
    size_t number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (line.empty())
            continue;
        const auto space = line.find(' ');
        PublishedVersion entry;
        int64_t sequence = 0;
        if (space != std::string::npos) {
            entry.version = line.substr(0, space);
            const char* begin = line.data() + space + 1;
            const char* end = line.data() + line.size();
            const auto [stop, error] = std::from_chars(begin, end, sequence);
            if (error != std::errc() || stop != end)
                sequence = 0;
        }
        if (number > kMaxRecordLines || sequence < 1 || assets::CheckVersion(entry.version))
            throw InputError(
                fmt::format("publish record '{}', line {}: not \"<version> <sequence>\"; mend or "
                            "remove the line",
                            file.string(), number));
        entry.sequence = sequence;
        record.versions.push_back(std::move(entry));
    }
    return record;
}

std::string RecordText(const std::vector<PublishedVersion>& versions) {
    std::string text;
    for (const auto& entry : versions)
        text += fmt::format("{} {}\n", entry.version, entry.sequence);
    return text;
}

// Every manifest of the folder with its sequence; unreadable ones are left
// out (verify names them).
std::vector<PublishedVersion> FolderManifests(const PackageEntry& package) {
    std::vector<PublishedVersion> out;
    for (const auto& version : package.versions) {
        try {
            out.push_back({version, PackageFolder::ReadManifest(package, version).Sequence()});
        } catch (const assets::PackageFormatError&) {
        }
    }
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
    return out;
}

}  // namespace

int64_t MarginOption(ArgReader& reader) {
    if (!reader.HasOption("margin"))
        return kDefaultMarginSeconds;
    const std::string text = reader.Option("margin");
    const auto seconds = text.empty() || std::string("dhm").find(text.back()) == std::string::npos
                             ? std::nullopt
                             : assets::ParseExpiry(text, 0);
    if (!seconds)
        throw UsageError("--margin must be a duration (14d, 12h, 30m), not '" + text + "'");
    return *seconds;
}

std::string DurationText(int64_t seconds) {
    if (seconds % 86400 == 0)
        return fmt::format("{}d", seconds / 86400);
    if (seconds % 3600 == 0)
        return fmt::format("{}h", seconds / 3600);
    return fmt::format("{}m", seconds / 60);
}

assets::PublicKey ReadPublicKey(const std::string& argument, const std::string& option) {
    std::string why;
    try {
        return assets::PublicKey::Parse(argument);
    } catch (const assets::PackageFormatError& e) {
        why = e.what();
    }
    std::error_code ec;
    if (!fs::is_regular_file(argument, ec))
        throw InputError("--" + option + ": " + why + "; give " +
                         assets::PublicKey::kAcceptedForms + ", or the path of that file");
    const auto text = PackageFolder::ReadFile(argument);
    try {
        return assets::PublicKey::Parse(text.value_or(""));
    } catch (const assets::PackageFormatError& e) {
        throw InputError("--" + option + ": '" + argument + "': " + e.what());
    }
}

bool HasPublishRecord(const PackageEntry& package) {
    return ReadRecord(package).present;
}

std::vector<PublishedVersion> PublishedVersions(const PackageEntry& package) {
    Record record = ReadRecord(package);
    if (!record.present)
        return FolderManifests(package);
    if (package.currentVersion && package.HasVersion(*package.currentVersion)) {
        try {
            record.versions.push_back(
                {*package.currentVersion,
                 PackageFolder::ReadManifest(package, *package.currentVersion).Sequence()});
        } catch (const assets::PackageFormatError&) {
        }
    }
    return record.versions;
}

std::optional<PublishedVersion> HighestPublished(const PackageEntry& package,
                                                 const std::string& except) {
    std::optional<PublishedVersion> highest;
    for (const auto& entry : PublishedVersions(package))
        if (entry.version != except && (!highest || entry.sequence > highest->sequence))
            highest = entry;
    return highest;
}

std::vector<std::string> TermProblems(const PackageEntry& package, const Manifest& manifest,
                                      int64_t marginSeconds, int64_t now) {
    std::vector<std::string> problems;
    const std::string file = assets::ManifestFileName(package.name, manifest.Version());
    std::optional<PublishedVersion> above;
    for (const auto& entry : PublishedVersions(package)) {
        // The same version may stand at the sequence it was published with
        // (clients accept it again); any other needs a higher one.
        const bool same = entry.version == manifest.Version();
        if ((same ? entry.sequence > manifest.Sequence() : entry.sequence >= manifest.Sequence()) &&
            (!above || entry.sequence > above->sequence))
            above = entry;
    }
    if (above)
        problems.push_back(fmt::format(
            "Manifest '{}': its sequence {} is not above sequence {}, published for version "
            "'{}'; clients that took that version refuse it: pack it again (it takes the next "
            "sequence)",
            file, manifest.Sequence(), above->sequence, above->version));
    if (now >= manifest.ExpiresAt())
        problems.push_back(
            fmt::format("Manifest '{}': expired at {}; players refuse it: renew it (`manna renew`)",
                        file, assets::FormatUtcTime(manifest.ExpiresAt())));
    else if (manifest.ExpiresAt() - now < marginSeconds)
        problems.push_back(fmt::format(
            "Manifest '{}': expires at {}, within the {} margin: renew it (`manna renew`) or give "
            "a smaller --margin",
            file, assets::FormatUtcTime(manifest.ExpiresAt()), DurationText(marginSeconds)));
    return problems;
}

std::optional<std::string> BundleFileProblem(const fs::path& file,
                                             const assets::BundleInfo& bundle) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return std::string("missing");
    const auto size = static_cast<int64_t>(fs::file_size(file, ec));
    if (ec)
        return "cannot be read: " + ec.message();
    if (size != bundle.size)
        return fmt::format("size is {} bytes, the manifest says {}", size, bundle.size);
    std::string hash;
    try {
        hash = assets::Sha256::HexOfFile(file);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    if (hash != bundle.sha256)
        return "SHA-256 is " + hash + ", the manifest says " + bundle.sha256;
    return std::nullopt;
}

std::vector<std::string> ReleaseProblems(const PackageEntry& package, const std::string& version,
                                         const assets::PublicKey& key, int64_t marginSeconds,
                                         int64_t now, const PackageEntry* target) {
    std::vector<std::string> problems;
    const std::string file = assets::ManifestFileName(package.name, version);
    const auto bytes = PackageFolder::ReadFile(package.ManifestPath(version));
    const auto signature = PackageFolder::ReadFile(package.SignaturePath(version));
    if (!bytes)
        return {"Failed to load manifest '" + file + "': the file is missing"};
    if (!signature)
        return {"Failed to load manifest '" + file + "': signature file '" +
                assets::SignatureFileName(package.name, version) + "' is missing"};
    // Through the gate a player's shell uses; the terms are checked below
    // against the folder's published versions rather than one device's.
    const auto admitted =
        assets::TrustedManifest::Admit({.bytes = *bytes,
                                        .signature = *signature,
                                        .package = package.name,
                                        .version = version,
                                        .now = now,
                                        .rollback = assets::RollbackPolicy::Unchecked},
                                       key);
    if (!admitted)
        return {admitted.refusal->message +
                (admitted.refusal->reason == assets::ManifestRefusalReason::Signature
                     ? " (is --public-key the key the players hold?)"
                     : "")};
    const Manifest& manifest = *admitted.manifest;
    for (const auto& bundle : manifest.Bundles())
        if (auto problem = BundleFileProblem(package.folder / bundle.file, bundle))
            problems.push_back(fmt::format("Bundle '{}' ({} of {} {}): {}", bundle.file,
                                           bundle.name, package.name, version, *problem));
    for (auto& line : TermProblems(target ? *target : package, manifest, marginSeconds, now))
        problems.push_back(std::move(line));
    return problems;
}

void EnsurePublishRecord(const PackageEntry& package, const std::string& staged) {
    if (HasPublishRecord(package))
        return;
    auto versions = FolderManifests(package);
    std::erase_if(versions, [&](const auto& entry) { return entry.version == staged; });
    assets::Cache::WriteFileAtomically(package.folder / PublishRecordName(package.name),
                                       RecordText(versions));
}

void MakeCurrent(const PackageEntry& package, const std::string& version, int64_t sequence) {
    Record record = ReadRecord(package);
    if (!record.present)
        record.versions = FolderManifests(package);
    const bool listed = std::any_of(
        record.versions.begin(), record.versions.end(),
        [&](const auto& entry) { return entry.version == version && entry.sequence == sequence; });
    if (!listed) {
        record.versions.push_back({version, sequence});
        assets::Cache::WriteFileAtomically(package.folder / PublishRecordName(package.name),
                                           RecordText(record.versions));
    }
    assets::Cache::WriteFileAtomically(package.folder / assets::VersionFileName(package.name),
                                       assets::VersionFileText(version));
}

void WriteSignedManifest(const PackageEntry& package, const std::string& version,
                         const std::string& bytes, const std::string& signature) {
    assets::Cache::WriteFileAtomically(package.SignaturePath(version), signature);
    assets::Cache::WriteFileAtomically(package.ManifestPath(version), bytes);
}

// "10", "12.5", "0.25", "100": a share with at most two decimals.
int32_t PercentOption(const std::string& text, const std::string& what) {
    const auto dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    int32_t percent = 0, hundredths = 0;
    const auto digits = [](const std::string& t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    bool ok = !whole.empty() && whole.size() <= 3 && fraction.size() <= 2 &&
              (dot == std::string::npos || !fraction.empty()) && digits(whole) && digits(fraction);
    if (ok) {
        const auto [end, error] =
            std::from_chars(whole.data(), whole.data() + whole.size(), percent);
        ok = error == std::errc() && end == whole.data() + whole.size();
    }
    if (ok && !fraction.empty()) {
        fraction.resize(2, '0');
        const auto [end, error] = std::from_chars(fraction.data(), fraction.data() + 2, hundredths);
        ok = error == std::errc() && end == fraction.data() + 2;
    }
    const int32_t basisPoints = percent * 100 + hundredths;
    if (!ok || basisPoints > assets::ManifestTerms::kFullRollout)
        throw UsageError(what +
                         " must be a share from 0 to 100 with at most two decimals (10, "
                         "12.5), not '" +
                         text + "'");
    return basisPoints;
}

std::string PercentText(int32_t basisPoints) {
    return assets::RolloutShareText(basisPoints);
}

}  // namespace manna::app

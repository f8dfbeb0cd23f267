// manna publish DIR VERSION --public-key KEY: makes a staged version current
// after checking it as a player's shell will. manna promote FROM TO VERSION:
// copies a version from one channel's folder to another's and publishes it
// there with the same checks.

#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "app/Command.h"
#include "app/Release.h"
#include "platform/assets/cache/Cache.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/format/UtcTime.h"

namespace manna::app {
namespace {

namespace fs = std::filesystem;

// Each problem on its own line, then the refusal (exit 1).
[[noreturn]] void Refuse(const std::vector<std::string>& problems, const std::string& what) {
    for (const auto& line : problems)
        std::fprintf(stderr, "%s\n", line.c_str());
    throw std::runtime_error(
        fmt::format("{}: {} problem{}", what, problems.size(), problems.size() == 1 ? "" : "s"));
}

std::string CurrentText(const PackageEntry& package) {
    return package.currentVersion ? *package.currentVersion : std::string("none");
}

void PrintPublished(const PackageEntry& package, const assets::Manifest& manifest, bool dryRun) {
    const std::string& version = manifest.Version();
    std::printf("%s %s version %s (sequence %lld, expires %s, rollout %s): %s %s -> %s\n",
                dryRun ? "Would publish" : "Published", package.name.c_str(), version.c_str(),
                static_cast<long long>(manifest.Sequence()),
                assets::FormatUtcTime(manifest.ExpiresAt()).c_str(),
                PercentText(manifest.RolloutBasisPoints()).c_str(),
                assets::VersionFileName(package.name).c_str(), CurrentText(package).c_str(),
                version.c_str());
    if (dryRun)
        std::printf("Dry run: nothing written\n");
}

// The options publish and promote share; `positional` is how many
// arguments each takes and `what` names them for the usage line.
struct ReleaseArgs {
    std::string packageName;
    assets::PublicKey key;
    bool dryRun = false;
    int64_t margin = 0;
    std::vector<std::string> positional;
};

ReleaseArgs ReadReleaseArgs(const std::vector<std::string>& args, size_t positional,
                            const std::string& what) {
    ArgReader reader(args);
    const std::string packageName = reader.Option("package");
    const std::string keyArgument = reader.Option("public-key");
    const bool dryRun = reader.Flag("dry-run");
    const int64_t margin = MarginOption(reader);
    reader.RejectUnknown();
    if (reader.Positional().size() != positional)
        throw UsageError(what + " are required");
    if (keyArgument.empty())
        throw UsageError("--public-key KEY is required");
    return {packageName, ReadPublicKey(keyArgument, "public-key"), dryRun, margin,
            reader.Positional()};
}

int Publish(const std::vector<std::string>& args) {
    const ReleaseArgs a = ReadReleaseArgs(args, 2, "DIR VERSION");
    const std::string& packageName = a.packageName;
    const auto& key = a.key;
    const bool dryRun = a.dryRun;
    const int64_t margin = a.margin;
    const PackageFolder folder = PackageFolder::Open(a.positional[0]);
    const PackageEntry& package = folder.Select(packageName);
    const std::string version = PackageFolder::SelectVersion(package, a.positional[1]);
    const auto now = static_cast<int64_t>(std::time(nullptr));
    if (const auto problems = ReleaseProblems(package, version, key, margin, now);
        !problems.empty())
        Refuse(problems, "Not published: version " + version);
    const auto manifest = PackageFolder::ReadManifest(package, version);
    if (!dryRun)
        MakeCurrent(package, version, manifest.Sequence());
    PrintPublished(package, manifest, dryRun);
    return 0;
}

// Copies a file unless the target already has the same bytes.
void CopyInto(const fs::path& from, const fs::path& to) {
    const auto bytes = PackageFolder::ReadFile(from);
    if (!bytes)
        throw InputError("'" + from.string() + "' is missing");
    if (PackageFolder::ReadFile(to) == bytes)
        return;
    assets::Cache::WriteFileAtomically(to, *bytes);
}

int Promote(const std::vector<std::string>& args) {
    const ReleaseArgs a = ReadReleaseArgs(args, 3, "FROM_DIR TO_DIR VERSION");
    const std::string& packageName = a.packageName;
    const auto& key = a.key;
    const bool dryRun = a.dryRun;
    const int64_t margin = a.margin;
    const PackageFolder from = PackageFolder::Open(a.positional[0]);
    const PackageEntry& source = from.Select(packageName);
    const std::string version = PackageFolder::SelectVersion(source, a.positional[2]);

    // The target is DIR/<package> of a server root, or that package's folder itself.
    fs::path target = a.positional[1];
    std::error_code ec;
    fs::path self = fs::absolute(target, ec).lexically_normal();
    if (self.filename().empty())
        self = self.parent_path();
    if (self.filename() != source.name)
        target = target / source.name;
    const auto before = PackageFolder::OpenPackage(target);
    PackageEntry channel = before ? *before : PackageEntry{source.name, target, {}, {}, {}, {}};

    // Checked before anything is copied: the source's files as the target's
    // clients would fetch them, against the target's published sequences.
    const auto now = static_cast<int64_t>(std::time(nullptr));
    if (const auto problems = ReleaseProblems(source, version, key, margin, now, &channel);
        !problems.empty())
        Refuse(problems, "Not promoted: version " + version);

    const auto manifest = PackageFolder::ReadManifest(source, version);
    std::vector<std::string> files;
    for (const auto& bundle : manifest.Bundles())
        files.push_back(bundle.file);
    files.push_back(assets::SignatureFileName(source.name, version));
    files.push_back(assets::ManifestFileName(source.name, version));
    if (dryRun) {
        for (const auto& file : files)
            if (PackageFolder::ReadFile(target / file) !=
                PackageFolder::ReadFile(source.folder / file))
                std::printf("  would copy %s\n", file.c_str());
        PrintPublished(channel, manifest, true);
        return 0;
    }
    fs::create_directories(target, ec);
    if (ec)
        throw InputError("cannot create '" + target.string() + "': " + ec.message());
    if (before)
        EnsurePublishRecord(*before);
    // Bundles first, the signature before its manifest, the version file last.
    for (const auto& file : files)
        CopyInto(source.folder / file, target / file);
    const PackageEntry previous = channel;
    channel = *PackageFolder::OpenPackage(target);
    EnsurePublishRecord(channel, version);
    if (const auto again = ReleaseProblems(channel, version, key, margin, now); !again.empty())
        Refuse(again, "Copied but not published: version " + version);
    MakeCurrent(channel, version, manifest.Sequence());
    std::printf("Promoted from '%s':\n", source.folder.c_str());
    PrintPublished(previous, manifest, false);
    return 0;
}

const CommandRegistrar publishRegistrar(
    {"publish", "publish DIR VERSION --public-key KEY [--package P] [--margin D] [--dry-run]",
     "make a staged version current after checking it as players will: signature, bundles, "
     "sequence above every published one, expiry beyond the margin",
     Publish});

const CommandDetailsRegistrar publishDetails(
    "publish",
    "  DIR               a folder as `manna pack --out` writes it, or one package's folder\n"
    "  VERSION           a version packed there\n"
    "  --public-key KEY  the key players hold (hex, PEM text or its file)\n"
    "  --margin D        how far ahead the expiry must lie (default 14d)\n"
    "  --dry-run         say what would change, write nothing\n"
    "\n"
    "The publish record (<package>.published) is written before the version file. Exit 1\n"
    "when the version is refused (each reason on its own line), 2 for bad usage or input.\n");

const CommandRegistrar promoteRegistrar(
    {"promote",
     "promote FROM_DIR TO_DIR VERSION --public-key KEY [--package P] [--margin D] [--dry-run]",
     "copy a version from one channel's folder to another's and publish it there, with "
     "publish's checks",
     Promote});

const CommandDetailsRegistrar promoteDetails(
    "promote",
    "  FROM_DIR, TO_DIR  two channels of one package (folders as `manna pack --out` writes);\n"
    "                    TO_DIR may be empty\n"
    "  --public-key KEY  the key players hold (hex, PEM text or its file)\n"
    "  --dry-run         say what would be copied and changed, write nothing\n"
    "\n"
    "Bundles are copied first, then the signature and manifest, and the version file is\n"
    "switched last. Exit 1 when the version is refused, 2 for bad usage or input.\n");

}  // namespace
}  // namespace manna::app

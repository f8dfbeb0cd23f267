#include "platform/assets/tools/Packer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/assets/format/BundlePatch.h"
#include "platform/assets/format/BundleReader.h"
#include "platform/assets/format/ContentLayout.h"
#include "platform/assets/format/Sha256.h"

namespace manna::assets {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(std::string reason) {
    throw PackageFormatError(std::move(reason));
}

// Writes beside the target and renames over it, so a reader (or a server
// answering mid-pack) sees the old file or the new one, never a part.
void WriteAtomically(const fs::path& file, std::string_view bytes) {
    const fs::path temp = file.string() + fmt::format(".tmp-{}", ::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail(fmt::format("cannot write {}: {}", QuoteForMessage(temp.string()),
                         std::strerror(errno)));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            Fail(fmt::format("cannot write {}: {}", QuoteForMessage(temp.string()),
                             std::strerror(error)));
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 || ::rename(temp.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        Fail(fmt::format("cannot write {}: {}", QuoteForMessage(file.string()),
                         std::strerror(error)));
    }
}

std::string ReadFileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A content-addressed bundle already on disk is kept when it still hashes to
// its name; anything else there is replaced.
bool AlreadyWritten(const fs::path& file, const std::string& sha256, uint64_t size) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) != size)
        return false;
    try {
        return Sha256::HexOfFile(file) == sha256;
    } catch (const std::exception&) {
        return false;
    }
}

// Whether the packer writes the asset's SHA-256: for the kinds that need one,
// and for any asset that can reach a native loader whatever kind it was given
// (a module or metadata blob packed as "text" too), since those loaders take
// only bytes checked against their own hash.
bool WritesHash(const AssetInfo& info, std::string_view bytes) {
    const std::string_view address = info.address;
    return KindNeedsHash(info.kind) ||
           bytes.starts_with(
               "\x7f"
               "ELF") ||
           bytes.starts_with("MANNA-AOT-METADATA") || address.ends_with(".dll") ||
           address.ends_with(".so");
}

// Writes the bundle and records the SHA-256 of each of its assets that gets
// one (WritesHash) in hashes (by the layout's asset index).
BundleInfo WriteBundle(const ContentLayout& layout, const ContentBundle& bundle,
                       const fs::path& folder, std::vector<std::optional<Sha256Digest>>& hashes,
                       bool dryRun, std::vector<std::string>& newFiles, int level,
                       std::string& written) {
    std::vector<BundleReader::Input> inputs;
    inputs.reserve(bundle.assets.size());
    for (int32_t index : bundle.assets) {
        const auto& asset = layout.Assets()[index];
        inputs.push_back({asset.info.address, *layout.ReadAsset(asset.info.address)});
        if (WritesHash(asset.info, inputs.back().bytes))
            hashes[index] = Sha256::Of(inputs.back().bytes);
    }
    BundleReader::WriteOptions write;
    write.level = level;
    written = BundleReader::Write(std::move(inputs), write);
    const std::string& bytes = written;
    BundleInfo info{bundle.name, {}, static_cast<int64_t>(bytes.size()), Sha256::HexOf(bytes)};
    info.file = BundleFileName(info.sha256);
    const fs::path file = folder / info.file;
    if (!AlreadyWritten(file, info.sha256, bytes.size())) {
        newFiles.push_back(info.file);
        if (!dryRun)
            WriteAtomically(file, bytes);
    }
    return info;
}

// The package's manifests already in folder, each read and parsed once: the
// highest sequence of any of them, and the package's other versions than
// `version`, newest (highest sequence) first, at most `keep`. Files that are
// no readable manifest of the current format count as none.
struct FolderManifests {
    int64_t highestSequence = 0;
    std::vector<Manifest> recent;
};

FolderManifests ReadFolderManifests(const fs::path& folder, const std::string& package,
                                    const std::string& version, int keep) {
    FolderManifests out;
    std::error_code ec;
    const std::string prefix = package + "_";
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0 || entry.path().extension() != ".manifest")
            continue;
        try {
            Manifest m = Manifest::Parse(ReadFileBytes(entry.path()));
            out.highestSequence = std::max(out.highestSequence, m.Sequence());
            if (keep > 0 && m.PackageName() == package && m.Version() != version)
                out.recent.push_back(std::move(m));
        } catch (const std::exception&) {
        }
    }
    auto& found = out.recent;
    std::sort(found.begin(), found.end(), [](const Manifest& a, const Manifest& b) {
        return a.Sequence() != b.Sequence() ? a.Sequence() > b.Sequence()
                                            : a.Version() < b.Version();
    });
    if (found.size() > static_cast<size_t>(std::max(keep, 0)))
        found.resize(static_cast<size_t>(std::max(keep, 0)));
    return out;
}

constexpr uint64_t kMinPatchSaving = 1024;

// The bundles of each older manifest (newest first) by name, so a package of
// many bundles finds each one's bases without a pass over every other.
using OlderBundles =
    std::vector<std::unordered_map<std::string_view, std::vector<const BundleInfo*>>>;

OlderBundles ByName(const std::vector<Manifest>& older) {
    OlderBundles out(older.size());
    for (size_t m = 0; m < older.size(); ++m)
        for (const BundleInfo& bundle : older[m].Bundles())
            out[m][bundle.name].push_back(&bundle);
    return out;
}

// Patches to `bundle` (whose bytes are `bytes`) from the bundle of the same
// name in each of `older`, kept where they save enough (kMinPatchSaving, a
// quarter of the bundle). A base
// whose file is gone or no longer hashes to its name is skipped.
void WritePatches(BundleInfo& bundle, const std::string& bytes, const OlderBundles& older,
                  const fs::path& folder, int level, bool dryRun) {
    BundleReader::WriteOptions options;
    options.level = level;
    for (const auto& byName : older) {
        const auto found = byName.find(bundle.name);
        if (found == byName.end())
            continue;
        for (const BundleInfo* oldBundle : found->second) {
            const BundleInfo& old = *oldBundle;
            if (old.sha256 == bundle.sha256 || bundle.PatchFrom(old.sha256) ||
                bundle.patches.size() >= BundleInfo::kMaxPatches)
                continue;
            const fs::path oldFile = folder / old.file;
            const std::string base = ReadFileBytes(oldFile);
            if (base.size() != static_cast<uint64_t>(old.size) || Sha256::HexOf(base) != old.sha256)
                continue;
            std::string patch;
            try {
                patch = MakeBundlePatch(base, bytes, options, std::max(level, 19));
            } catch (const PackageFormatError&) {
                continue;  // an old bundle this reader refuses, or too large
            }
            // A patch is listed only where it saves more than its manifest
            // line costs, and a good share of the bundle.
            if (patch.size() + kMinPatchSaving > bytes.size() ||
                patch.size() * 4 > bytes.size() * 3)
                continue;
            PatchInfo info{
                old.sha256, {}, static_cast<int64_t>(patch.size()), Sha256::HexOf(patch)};
            info.file = info.sha256 + ".patch";
            const fs::path file = folder / info.file;
            if (!dryRun && !AlreadyWritten(file, info.sha256, patch.size()))
                WriteAtomically(file, patch);
            bundle.patches.push_back(std::move(info));
        }
    }
}

// The sequence after the highest in folder.
int64_t NextSequence(const FolderManifests& inFolder, const fs::path& folder) {
    if (inFolder.highestSequence >= ManifestTerms::kMaxSequence)
        Fail(fmt::format("the manifests in {} already reach the highest sequence",
                         QuoteForMessage(folder.string())));
    return inFolder.highestSequence + 1;
}

}  // namespace

PackResult Pack(const PackOptions& options, const PrivateKey& key) {
    const auto fail = [&](std::string_view reason) {
        Fail(fmt::format("Failed to pack {}: {}", QuoteForMessage(options.contentFolder.string()),
                         reason));
    };
    if (auto bad = CheckPackageName(options.package))
        fail(*bad);
    if (auto bad = CheckVersion(options.version))
        fail(*bad);
    // Layout errors already say which folder failed and why.
    const ContentLayout layout = ContentLayout::Read(options.contentFolder);

    PackResult result;
    result.packageFolder = options.outFolder / options.package;
    try {
        std::error_code ec;
        if (!options.dryRun)
            fs::create_directories(result.packageFolder, ec);
        if (ec)
            Fail(fmt::format("cannot create {}: {}", QuoteForMessage(result.packageFolder.string()),
                             ec.message()));

        FolderManifests inFolder;
        if (!options.sequence || options.patchFromLast > 0)
            inFolder = ReadFolderManifests(result.packageFolder, options.package, options.version,
                                           std::min(options.patchFromLast, kMaxPatchFromLast));
        result.terms.sequence =
            options.sequence ? *options.sequence : NextSequence(inFolder, result.packageFolder);
        result.terms.expiresAt =
            options.expiresAt ? *options.expiresAt
                              : static_cast<int64_t>(std::time(nullptr)) + kDefaultExpirySeconds;
        result.terms.rolloutBasisPoints = options.rolloutBasisPoints;
        std::vector<std::optional<Sha256Digest>> hashes(layout.Assets().size());
        if (options.compressionLevel < 0 || options.compressionLevel > 22)
            Fail(fmt::format("compression level {} is out of range (0 to 22)",
                             options.compressionLevel));
        if (options.patchFromLast < 0 || options.patchFromLast > kMaxPatchFromLast)
            Fail(fmt::format("--patch-from-last {} is out of range (0 to {})",
                             options.patchFromLast, kMaxPatchFromLast));
        const std::vector<Manifest> older =
            options.patchFromLast == 0 ? std::vector<Manifest>{} : std::move(inFolder.recent);
        const OlderBundles olderByName = ByName(older);
        std::vector<BundleInfo> bundles;
        for (const auto& bundle : layout.Bundles()) {
            std::string bytes;
            bundles.push_back(WriteBundle(layout, bundle, result.packageFolder, hashes,
                                          options.dryRun, result.newBundleFiles,
                                          options.compressionLevel, bytes));
            WritePatches(bundles.back(), bytes, olderByName, result.packageFolder,
                         options.compressionLevel, options.dryRun);
            result.bundleFiles.push_back(bundles.back().file);
            result.totalBundleBytes += bundles.back().size;
            for (const auto& patch : bundles.back().patches) {
                result.patchFiles.push_back(patch.file);
                result.totalPatchBytes += patch.size;
            }
        }
        std::vector<AssetInfo> assets;
        assets.reserve(layout.Assets().size());
        for (const auto& asset : layout.Assets()) {
            assets.push_back(asset.info);
            assets.back().sha256 = hashes[assets.size() - 1];
        }
        result.assetCount = assets.size();

        result.manifest = Manifest::Build(options.package, options.version, std::move(bundles),
                                          std::move(assets), result.terms);
        result.manifestBytes = result.manifest.Serialize();
        const std::string& bytes = result.manifestBytes;
        result.manifestFile = ManifestFileName(options.package, options.version);
        result.signatureFile = SignatureFileName(options.package, options.version);
        result.versionFile = VersionFileName(options.package);
        if (options.dryRun)
            return result;
        // The signature lands before the manifest it signs, and the version
        // file last, so a client following the version always finds both.
        WriteAtomically(result.packageFolder / result.signatureFile, key.Sign(bytes));
        WriteAtomically(result.packageFolder / result.manifestFile, bytes);
        if (options.writeVersionFile)
            WriteAtomically(result.packageFolder / result.versionFile,
                            VersionFileText(options.version));
    } catch (const PackageFormatError& e) {
        fail(e.what());
    }
    return result;
}

}  // namespace manna::assets

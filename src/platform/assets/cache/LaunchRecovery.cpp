#include "platform/assets/cache/LaunchRecovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>

#include "platform/assets/cache/CacheFile.h"
#include "platform/assets/format/Manifest.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/trust/TrustedManifest.h"

namespace manna::assets {

namespace fs = std::filesystem;

namespace {

// A small file's bytes (at most `limit`), or none when it does not exist or
// cannot be read.
std::optional<std::string> ReadSmall(const fs::path& path, size_t limit) {
    int fd = -1;
    try {
        fd = OpenCacheFile(path, O_RDONLY);
    } catch (const CacheError&) {
        return std::nullopt;
    }
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (bytes.size() > limit)
        bytes.resize(limit);
    return bytes;
}

std::string ReadWhole(const fs::path& path) {
    auto bytes = ReadSmall(path, size_t{1} << 31);
    if (!bytes)
        throw std::runtime_error(fmt::format("'{}' cannot be read", path.filename().string()));
    return *bytes;
}

// Verifies the built-in package and copies it into the cache (bundles
// checked by the cache as they are stored); its version record.
LaunchVersion ImportBuiltin(const Cache& cache, const std::string& package,
                            const LaunchRecovery::Builtin& builtin) {
    const std::string version =
        ParseVersionFile(ReadWhole(builtin.folder / VersionFileName(package)));
    const std::string file = ManifestFileName(package, version);
    const std::string bytes = ReadWhole(builtin.folder / file);
    const std::string sig = ReadWhole(builtin.folder / SignatureFileName(package, version));
    // The package ships inside the app itself: its signature and content
    // vouch for it, not its sequence or expiry.
    ManifestAdmission admitted = TrustedManifest::Admit({.bytes = bytes,
                                                         .signature = sig,
                                                         .package = package,
                                                         .version = version,
                                                         .now = builtin.now,
                                                         .rollback = RollbackPolicy::Unchecked},
                                                        *builtin.key);
    if (!admitted)
        throw std::runtime_error(admitted.refusal->message);
    const Manifest& manifest = *admitted.manifest;
    for (const auto& bundle : manifest.Bundles())
        if (!cache.HasBundle(bundle.sha256, bundle.size))
            cache.StoreBundle(bundle.sha256, ReadWhole(builtin.folder / bundle.file));
    cache.StoreManifest(file, bytes);
    cache.StoreManifest(SignatureFileName(package, version), sig);
    return LaunchVersionOf(manifest, file, sig);
}

}  // namespace

std::string CachedManifestId(const Cache& cache, const std::string& package,
                             const std::string& version) {
    const auto sig =
        ReadSmall(cache.folder() / "manifests" / SignatureFileName(package, version), 4096);
    return sig ? Sha256::HexOf(*sig) : std::string();
}

LaunchRecovery LaunchRecovery::Decide(const Cache& cache, const std::string& package,
                                      int32_t maxFailedLaunches, const Builtin& builtin) {
    LaunchRecovery out;
    const fs::path folder = cache.folder();
    LaunchLog log = LaunchLog::Load(folder, &out.damage);
    bool changed = !out.damage.empty();
    if (log.open) {
        out.died = log.open;
        log.EndBad("the process ended during the launch", maxFailedLaunches);
        changed = true;
    }
    try {
        if (auto active = cache.LoadActive()) {
            const std::string id = CachedManifestId(cache, package, active->version);
            for (const auto& f : log.failed)
                if (!id.empty() && f.manifestId == id) {
                    out.failed = f;
                    break;
                }
            if (out.failed) {
                out.attempts = log.bad && log.bad->SameManifest(*out.failed) ? log.badInARow
                                                                             : maxFailedLaunches;
                out.cause = log.lastCause;
                if (log.lastGood && !log.IsFailed(*log.lastGood) &&
                    CachedManifestId(cache, package, log.lastGood->version) ==
                        log.lastGood->manifestId) {
                    cache.SaveActive({log.lastGood->version, log.lastGood->manifestFile});
                    out.fallback = log.lastGood;
                } else if (!builtin.folder.empty() && builtin.key) {
                    const LaunchVersion shipped = ImportBuiltin(cache, package, builtin);
                    if (!log.IsFailed(shipped)) {
                        log.lastGood = shipped;
                        changed = true;
                        cache.SaveActive({shipped.version, shipped.manifestFile});
                        out.fallback = shipped;
                        out.fromBuiltin = true;
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        out.writeError = e.what();
    }
    if (log.lastGood)
        out.allowedBelowSequence = log.lastGood->manifestId;
    if (auto report = ReadSmall(folder / kNativeReportFile, 16384)) {
        out.nativeReport = *report;
        std::error_code ec;
        fs::remove(folder / kNativeReportFile, ec);
    }
    if (changed) {
        try {
            log.Save(folder);
        } catch (const std::exception& e) {
            out.writeError = e.what();
        }
    }
    return out;
}

}  // namespace manna::assets

#include "platform/assets/cache/CachedPackage.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/assets/cache/CacheFile.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/format/UtcTime.h"
#include "platform/assets/trust/Signature.h"
#include "platform/threads/WorkerPool.h"

namespace manna::assets {

namespace fs = std::filesystem;

namespace {

// A file's bytes followed by Manifest::kParsePadding zero bytes, so the
// manifest parser reads them in place. Nothing when the file does not exist.
struct PaddedBytes {
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;
    size_t size = 0;
    std::string_view view() const { return {buffer.get(), size}; }
    size_t padding() const { return capacity - size; }
    void Reserve(size_t bytes) {
        auto bigger = std::make_unique_for_overwrite<char[]>(bytes);
        if (size > 0)
            std::memcpy(bigger.get(), buffer.get(), size);
        buffer = std::move(bigger);
        capacity = bytes;
    }
};

// Reads the first `size` bytes of fd into `into`, a large file in parts on a
// few threads at once: the buffer is fresh memory, and most of one reader's
// time goes into faulting its pages in. Returns how many bytes from the start
// arrived before the first part that ended early (the file shrank); errno
// when a read failed.
size_t ReadStart(int fd, char* into, size_t size, int& error) {
    struct Part {
        size_t begin, end, done = 0;
        int error = 0;
    };
    constexpr size_t kPart = 2 << 20;
    const size_t count = std::clamp<size_t>(size / kPart, 1, 4);
    std::vector<Part> parts;
    for (size_t i = 0; i < count; ++i)
        parts.push_back({size * i / count, size * (i + 1) / count});
    const auto read = [fd, into](Part& part) {
        while (part.begin + part.done < part.end) {
            const size_t at = part.begin + part.done;
            const ssize_t n = ::pread(fd, into + at, part.end - at, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                part.error = n < 0 ? errno : 0;
                return;
            }
            part.done += static_cast<size_t>(n);
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (size_t i = 1; i < count; ++i)
            helpers.emplace_back(read, std::ref(parts[i]));
        read(parts[0]);
    }
    size_t total = 0;
    for (const Part& part : parts) {
        error = part.error;
        total += part.done;
        if (error != 0 || part.begin + part.done < part.end)
            break;
    }
    return total;
}

std::optional<PaddedBytes> ReadPadded(const fs::path& file) {
    const int fd = OpenCacheFile(file, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw std::runtime_error(
            fmt::format("'{}' cannot be read: {}", file.filename().string(), std::strerror(errno)));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw std::runtime_error(
            fmt::format("'{}' cannot be read: {}", file.filename().string(), std::strerror(errno)));
    PaddedBytes out;
    // Sized by the file, growing only if it grew meanwhile; not zero-filled
    // first, only the padding is.
    out.Reserve(static_cast<size_t>(st.st_size) + Manifest::kParsePadding + 1);
    int error = 0;
    out.size = ReadStart(fd, out.buffer.get(), static_cast<size_t>(st.st_size), error);
    // Then to the end, should the file have grown meanwhile.
    while (error == 0) {
        const size_t room = out.capacity - Manifest::kParsePadding - out.size;
        if (room == 0) {
            out.Reserve(out.capacity * 2);
            continue;
        }
        const ssize_t n =
            ::pread(fd, out.buffer.get() + out.size, room, static_cast<off_t>(out.size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        out.size += static_cast<size_t>(n);
    }
    if (error != 0)
        throw std::runtime_error(
            fmt::format("'{}' cannot be read: {}", file.filename().string(), std::strerror(error)));
    std::memset(out.buffer.get() + out.size, 0, out.padding());
    return out;
}

// A host-mode package's cache and its active manifest, verified again: a
// record that no longer verifies, has expired or would go back is not used
// (the boot fetches the manifest anew). The signature is checked before the
// bytes reach the parser, so nothing unverified is ever parsed.
struct CachedManifestCheck {
    std::optional<Cache> cache;
    std::string error;    // the cache cannot be opened: the initialisation fails
    std::string warning;  // the cached version is not used
    std::string version;
    std::string manifestFile;
    std::string allowedBelowSequence;  // a manifest id (LaunchRecovery)
    std::string expired;
    std::optional<PaddedBytes> bytes;
    std::string signature;
    TrustedManifest parsed;
};

// Worker: reads the active record's manifest and signature from the open
// cache. False when there is nothing to verify.
bool ReadActiveManifest(CachedManifestCheck& s, const std::string& name) {
    try {
        auto record = s.cache->LoadActive();
        if (!record)
            return false;
        if (!Cache::IsValidFileName(record->manifestFile))
            throw std::runtime_error(
                fmt::format("invalid manifest file name '{}'", record->manifestFile));
        const fs::path manifests = s.cache->folder() / "manifests";
        s.bytes = ReadPadded(manifests / record->manifestFile);
        auto sig = ReadPadded(manifests / SignatureFileName(name, record->version));
        if (!s.bytes || !sig)
            throw std::runtime_error(
                fmt::format("the cached manifest '{}' is missing", record->manifestFile));
        s.signature.assign(sig->view());
        s.version = record->version;
        s.manifestFile = record->manifestFile;
        return true;
    } catch (const std::exception& e) {
        s.warning = e.what();
        s.bytes.reset();
        return false;
    }
}

}  // namespace

namespace {

// Frees on a worker what the open no longer needs: handing back megabytes
// of pages takes a millisecond that the boot would wait for.
template <typename T>
void FreeOnWorker(T value) {
    auto held = std::make_shared<T>(std::move(value));
    threads::WorkerPool::Shared().Submit([held = std::move(held)]() mutable { held.reset(); });
}

// Worker: admits the cached manifest through the trust gate. A manifest whose
// bytes fail is removed with its signature, so the next boot does not try it
// again; one refused for its expiry or sequence stays (a later one may name
// it again).
void VerifyCachedManifest(CachedManifestCheck& s, const std::string& name, const PublicKey& key,
                          int64_t now) {
    ManifestParser parser;
    const CacheSequences sequences(*s.cache);
    // The device's own last good version, active again because a newer one
    // failed, may lie below the sequence accepted since.
    const bool allowedBelow = !s.allowedBelowSequence.empty() &&
                              Sha256::HexOf(s.signature) == s.allowedBelowSequence;
    const auto admit = [&](int64_t at) {
        return TrustedManifest::Admit({.bytes = s.bytes->view(),
                                       .signature = s.signature,
                                       .package = name,
                                       .version = s.version,
                                       .now = at,
                                       .rollback = RollbackPolicy::Checked,
                                       .sequences = allowedBelow ? nullptr : &sequences,
                                       .padding = s.bytes->padding(),
                                       .parser = &parser},
                                      key);
    };
    ManifestAdmission admitted = admit(now);
    // Expiry guards updating, not the use of content accepted while it was
    // valid: an expired active manifest is still played (the other checks
    // still hold).
    if (!admitted && admitted.refusal->reason == ManifestRefusalReason::Expired) {
        const int64_t expiredAt = admitted.refusal->expiredAt;
        admitted = admit(expiredAt - 1);
        if (admitted)
            s.expired = fmt::format("it expired at {}", FormatUtcTime(expiredAt));
    }
    FreeOnWorker(std::move(parser));
    FreeOnWorker(std::move(*s.bytes));
    s.bytes.reset();
    if (admitted) {
        s.parsed = std::move(admitted.manifest);
        return;
    }
    s.warning = admitted.refusal->message;
    const auto reason = admitted.refusal->reason;
    if (reason == ManifestRefusalReason::Signature || reason == ManifestRefusalReason::Content) {
        const fs::path manifests = s.cache->folder() / "manifests";
        std::error_code ec;
        fs::remove(manifests / s.manifestFile, ec);
        fs::remove(manifests / SignatureFileName(name, s.version), ec);
    }
}

}  // namespace

CachedPackage CachedPackage::Open(const fs::path& folder, const std::string& package,
                                  const PublicKey& key, int64_t now, int32_t maxFailedLaunches,
                                  const fs::path& builtinFolder) {
    CachedManifestCheck s;
    LaunchRecovery recovery;
    try {
        s.cache.emplace(folder, Cache::BundleLeftovers::CallerRemoves);
    } catch (const std::exception& e) {
        s.error = e.what();
    }
    if (s.cache) {
        // Beside the manifest's read, check and parse, which never touch
        // bundles/; done before the cache is handed on.
        std::jthread sweep([cache = *s.cache] { cache.RemoveBundleLeftovers(); });
        try {
            recovery = LaunchRecovery::Decide(*s.cache, package, maxFailedLaunches,
                                              {builtinFolder, &key, now});
        } catch (const std::exception& e) {
            recovery.writeError = e.what();
        }
        s.allowedBelowSequence = recovery.allowedBelowSequence;
        // A failed version with nothing to fall back to is not played: the
        // boot asks the server for another.
        if (recovery.failed && !recovery.fallback)
            s.warning = fmt::format("version '{}' is marked failed on this device",
                                    recovery.failed->version);
        else if (ReadActiveManifest(s, package))
            VerifyCachedManifest(s, package, key, now);
    }
    CachedPackage out;
    out.cache = std::move(s.cache);
    out.error = std::move(s.error);
    out.warning = std::move(s.warning);
    out.recovery = std::move(recovery);
    if (out.warning.empty()) {
        out.manifest = std::move(s.parsed);
        out.expired = std::move(s.expired);
    }
    return out;
}

}  // namespace manna::assets

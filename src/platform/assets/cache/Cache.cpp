#include "platform/assets/cache/Cache.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/assets/cache/CacheFile.h"
#include "platform/assets/cache/CacheLock.h"
#include "platform/assets/format/Manifest.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/format/Sha256.h"
#include "platform/core/JsonDepth.h"
#include "platform/framework/Log.h"

namespace manna::assets {

namespace fs = std::filesystem;

namespace {

std::atomic<uint64_t> g_bundleChanges{0};

constexpr const char* kBundleSuffix = ".bundle";
constexpr const char* kPartialSuffix = ".part";
constexpr const char* kTempSuffix = ".tmp";
constexpr const char* kActiveName = "active";
constexpr const char* kSequenceName = "sequence";

std::string Errno() {
    return std::strerror(errno);
}

bool EndsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Temporary files carry the writer's process id, so a cache opened again in
// the same process never removes a write still in progress.
std::string TempName(const std::string& name) {
    static std::atomic<uint64_t> counter{0};
    return fmt::format(".{}.{}.{}{}", name, getpid(), counter.fetch_add(1), kTempSuffix);
}

bool IsForeignTemp(const std::string& name) {
    if (name.empty() || name[0] != '.' || !EndsWith(name, kTempSuffix))
        return false;
    return name.find(fmt::format(".{}.", getpid())) == std::string::npos;
}

void FsyncFolder(const fs::path& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw CacheError(fmt::format("Failed to sync folder '{}': {}", folder.string(), Errno()));
    const int rc = fsync(fd);
    const std::string why = rc != 0 ? Errno() : std::string();
    close(fd);
    if (rc != 0)
        throw CacheError(fmt::format("Failed to sync folder '{}': {}", folder.string(), why));
}

// Reads fd up to `length` bytes (to its end when negative), piece by piece
// into take; closes fd. CacheError naming path on a read failure.
template <typename Take>
void ReadAndClose(int fd, const fs::path& path, int64_t length, Take&& take) {
    // Sized by what is to be read, and left unfilled: a megabyte zeroed for a
    // record of a few bytes cost milliseconds of page faults on the main thread.
    int64_t expected = length;
    if (struct stat info{}; expected < 0 && fstat(fd, &info) == 0)
        expected = info.st_size + 1;  // the extra byte meets the end in the same read
    const size_t size =
        static_cast<size_t>(std::clamp<int64_t>(expected < 0 ? INT64_MAX : expected, 1, 1 << 20));
    const auto buffer = std::make_unique_for_overwrite<char[]>(size);
    int64_t left = length < 0 ? INT64_MAX : length;
    while (left > 0) {
        const ssize_t n =
            read(fd, buffer.get(), static_cast<size_t>(std::min<int64_t>(left, size)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const std::string why = Errno();
            close(fd);
            throw CacheError(fmt::format("Failed to read '{}': {}", path.string(), why));
        }
        if (n == 0)
            break;
        take(buffer.get(), static_cast<size_t>(n));
        left -= n;
    }
    close(fd);
}

// The whole of a cache file, or none when it does not exist.
std::optional<std::string> ReadCacheFile(const fs::path& path) {
    const int fd = OpenCacheFile(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    ReadAndClose(fd, path, -1, [&](const char* data, size_t size) { bytes.append(data, size); });
    return bytes;
}

// Best effort, and never throws: a leftover that stays is tried again at the
// next opening.
void RemoveForeignTemps(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code removeEc;
        if (IsForeignTemp(it->path().filename().string()))
            fs::remove(it->path(), removeEc);
    }
}

}  // namespace

std::string Cache::Sha256Hex(std::string_view bytes) {
    return Sha256::HexOf(bytes);
}

std::string Cache::Sha256OfFile(const fs::path& path, int64_t length) {
    const int fd = OpenCacheFile(path, O_RDONLY);
    if (fd < 0)
        throw CacheError(fmt::format("Failed to read '{}': {}", path.string(), Errno()));
    Sha256 hasher;
    ReadAndClose(fd, path, length,
                 [&](const char* data, size_t size) { hasher.Update(data, size); });
    return hasher.FinalHex();
}

// --- Cache ---

Cache::Cache(fs::path folder, BundleLeftovers bundleLeftovers) : folder_(std::move(folder)) {
    IgnoreFileSizeSignal();
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec)
        throw CacheError(
            fmt::format("Failed to open cache '{}': {}", folder_.string(), ec.message()));
    // Before anything in the folder is touched: leftovers are removed only by
    // the process that holds the cache.
    lock_ = CacheLock::Acquire(folder_);
    for (const char* sub : {"bundles", "partial", "manifests"}) {
        try {
            RequireCacheFolder(folder_ / sub);
        } catch (const CacheError& e) {
            throw CacheError(
                fmt::format("Failed to open cache '{}': {}", folder_.string(), e.what()));
        }
    }
    RemoveForeignTemps(folder_);
    RemoveForeignTemps(folder_ / "manifests");
    if (bundleLeftovers == BundleLeftovers::RemoveNow)
        RemoveBundleLeftovers();
}

void Cache::RemoveBundleLeftovers() const {
    RemoveForeignTemps(folder_ / "bundles");
}

bool Cache::IsValidHash(std::string_view sha256) {
    return IsSha256Hex(sha256);
}

bool Cache::IsValidFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

void Cache::RequireHash(const std::string& sha256) const {
    if (!IsValidHash(sha256))
        throw CacheError(fmt::format("Invalid bundle hash '{}'", sha256));
}

fs::path Cache::BundlePath(const std::string& sha256) const {
    RequireHash(sha256);
    return folder_ / "bundles" / (sha256 + kBundleSuffix);
}

fs::path Cache::PartialPath(const std::string& sha256) const {
    RequireHash(sha256);
    return folder_ / "partial" / (sha256 + kPartialSuffix);
}

bool Cache::HasBundle(const std::string& sha256, int64_t size) const {
    // lstat: a link in bundles/ is not a bundle, whatever it points to.
    struct stat info {};
    const fs::path path = BundlePath(sha256);
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<int64_t>(info.st_size) == size;
}

void Cache::StoreBundle(const std::string& sha256, std::string_view bytes) const {
    const fs::path path = BundlePath(sha256);
    const std::string actual = Sha256Hex(bytes);
    if (actual != sha256)
        throw CacheError(fmt::format("Failed to store bundle '{}': hash does not match (got {})",
                                     sha256, actual));
    WriteFileAtomically(path, bytes);
    g_bundleChanges.fetch_add(1);
}

void Cache::MovePartialIntoPlace(const std::string& sha256, int verifiedFd) const {
    const fs::path from = PartialPath(sha256);
    const fs::path to = BundlePath(sha256);
    struct stat verified {
    }, current{};
    if (verifiedFd >= 0 &&
        (fstat(verifiedFd, &verified) != 0 || lstat(from.c_str(), &current) != 0 ||
         verified.st_dev != current.st_dev || verified.st_ino != current.st_ino))
        throw CacheError(
            fmt::format("Failed to move '{}' into the cache: it was replaced after it was verified",
                        from.string()));
    if (rename(from.c_str(), to.c_str()) != 0)
        throw CacheError(
            fmt::format("Failed to move '{}' into the cache: {}", from.string(), Errno()));
    g_bundleChanges.fetch_add(1);
}

bool Cache::VerifyBundle(const std::string& sha256, int64_t size) const {
    if (!HasBundle(sha256, size))
        return false;
    try {
        return Sha256OfFile(BundlePath(sha256)) == sha256;
    } catch (const CacheError&) {
        return false;
    }
}

uint64_t Cache::BundleChangeCount() {
    return g_bundleChanges.load();
}

bool Cache::RemoveBundle(const std::string& sha256) const {
    const fs::path path = BundlePath(sha256);
    if (unlink(path.c_str()) == 0) {
        g_bundleChanges.fetch_add(1);
        return true;
    }
    if (errno == ENOENT)
        return false;
    throw CacheError(fmt::format("Failed to remove '{}': {}", path.string(), Errno()));
}

void Cache::StoreManifest(const std::string& fileName, std::string_view bytes) const {
    if (!IsValidFileName(fileName))
        throw CacheError(fmt::format("Invalid manifest file name '{}'", fileName));
    WriteFileAtomically(folder_ / "manifests" / fileName, bytes);
}

std::optional<std::string> Cache::ReadManifest(const std::string& fileName) const {
    if (!IsValidFileName(fileName))
        throw CacheError(fmt::format("Invalid manifest file name '{}'", fileName));
    return ReadCacheFile(folder_ / "manifests" / fileName);
}

std::optional<ActiveRecord> Cache::LoadActive() const {
    const fs::path path = folder_ / kActiveName;
    std::optional<std::string> text;
    try {
        text = ReadCacheFile(path);
    } catch (const CacheError& e) {
        throw CacheError(fmt::format("Failed to read the active record: {}", e.what()));
    }
    if (!text)
        return std::nullopt;
    return ActiveRecord::Parse(*text, path.string());
}

ActiveRecord ActiveRecord::Parse(std::string_view text, const std::string& path) {
    const auto fail = [&](const std::string& why) -> CacheError {
        return CacheError(fmt::format("Failed to read the active record '{}': {}", path, why));
    };
    if (auto deep = core::CheckJsonDepth(text))
        throw fail(*deep);
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw fail("not a JSON object");
    const auto version = json.find("version");
    const auto manifest = json.find("manifest");
    if (version == json.end() || !version->is_string())
        throw fail("'version' must be a string");
    if (manifest == json.end() || !manifest->is_string())
        throw fail("'manifest' must be a string");
    ActiveRecord record{version->get<std::string>(), manifest->get<std::string>()};
    if (!Cache::IsValidFileName(record.manifestFile))
        throw fail(fmt::format("invalid manifest file name '{}'", record.manifestFile));
    return record;
}

void Cache::SaveActive(const ActiveRecord& record) const {
    if (!IsValidFileName(record.manifestFile))
        throw CacheError(fmt::format("Invalid manifest file name '{}'", record.manifestFile));
    nlohmann::ordered_json json;
    json["version"] = record.version;
    json["manifest"] = record.manifestFile;
    WriteFileAtomically(folder_ / kActiveName, json.dump(2) + "\n");
}

namespace {

constexpr int64_t kMaxSequenceFileBytes = 4096;

// Why the sequence record's text is no record this client writes, or nothing.
std::optional<std::string> ParseSequence(std::string_view text, AcceptedSequence& out) {
    const auto json = nlohmann::json::parse(text, nullptr, false);
    const auto sequence = json.is_object() ? json.find("sequence") : json.end();
    const auto version = json.is_object() ? json.find("version") : json.end();
    if (json.is_discarded() || !json.is_object() || sequence == json.end() ||
        !sequence->is_number_integer() || version == json.end() || !version->is_string())
        return "not a JSON object with an integer 'sequence' and a string 'version'";
    // As a manifest's: 1 to ManifestTerms::kMaxSequence, and a valid version.
    const bool inRange =
        sequence->is_number_unsigned()
            ? sequence->get<uint64_t>() <= static_cast<uint64_t>(ManifestTerms::kMaxSequence)
            : sequence->get<int64_t>() <= ManifestTerms::kMaxSequence;
    if (!inRange || sequence->get<int64_t>() < 1)
        return fmt::format("its sequence {} is outside 1 to {}", sequence->dump(),
                           ManifestTerms::kMaxSequence);
    if (auto bad = CheckVersion(version->get<std::string>()))
        return *bad;
    out = {sequence->get<int64_t>(), version->get<std::string>()};
    return std::nullopt;
}

}  // namespace

std::optional<AcceptedSequence> Cache::LoadAcceptedSequence() const {
    const fs::path path = folder_ / kSequenceName;
    // Opened like every cache file: no link, a regular file only, never
    // waiting on a FIFO; then at most a few kilobytes.
    std::string why;
    try {
        const int fd = OpenCacheFile(path, O_RDONLY);
        if (fd < 0)
            return std::nullopt;
        std::string text;
        ReadAndClose(fd, path, kMaxSequenceFileBytes + 1,
                     [&](const char* data, size_t size) { text.append(data, size); });
        AcceptedSequence accepted;
        if (static_cast<int64_t>(text.size()) > kMaxSequenceFileBytes)
            why = fmt::format("it is over {} bytes", kMaxSequenceFileBytes);
        else if (auto bad = ParseSequence(text, accepted))
            why = *bad;
        else
            return accepted;
    } catch (const CacheError& e) {
        why = e.what();
    }
    // A damaged record bounds nothing; the active manifest still does, and
    // the next accepted manifest writes it anew.
    framework::Log::Warning(fmt::format(
        "The accepted sequence '{}' is damaged and treated as missing: {}", path.string(), why));
    return std::nullopt;
}

void Cache::SaveAcceptedSequence(const AcceptedSequence& accepted) const {
    nlohmann::ordered_json json;
    json["sequence"] = accepted.sequence;
    json["version"] = accepted.version;
    const fs::path path = folder_ / kSequenceName;
    // What a damaged record left in the way (a folder, a link, a FIFO) goes
    // first, or the rename below could never replace it.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::error_code ec;
        fs::remove_all(path, ec);
        if (ec)
            throw CacheError(fmt::format("Failed to write '{}': {}", path.string(), ec.message()));
    } else {
        RemoveIfNotRegularFile(path);
    }
    WriteFileAtomically(path, json.dump(2) + "\n");
}

CleanupResult Cache::CleanUp(const std::set<std::string>& keptBundleHashes,
                             const std::set<std::string>& keptManifestFiles) const {
    CleanupResult result;
    std::error_code ec;
    const auto remove = [&](const fs::path& path, int32_t& counter) {
        std::error_code sizeEc;
        const auto size = fs::file_size(path, sizeEc);
        if (fs::remove(path, ec)) {
            ++counter;
            if (!sizeEc)
                result.bytesFreed += static_cast<int64_t>(size);
        }
    };
    const auto hashOf = [](const std::string& name, std::string_view suffix) {
        return EndsWith(name, suffix) ? name.substr(0, name.size() - suffix.size()) : std::string();
    };
    for (const auto& entry : fs::directory_iterator(folder_ / "bundles", ec)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.')
            continue;  // a write in progress
        if (!keptBundleHashes.count(hashOf(name, kBundleSuffix)))
            remove(entry.path(), result.bundlesRemoved);
    }
    g_bundleChanges.fetch_add(static_cast<uint64_t>(result.bundlesRemoved));
    for (const auto& entry : fs::directory_iterator(folder_ / "partial", ec)) {
        const std::string name = entry.path().filename().string();
        if (!keptBundleHashes.count(hashOf(name, kPartialSuffix)))
            remove(entry.path(), result.partialsRemoved);
    }
    std::set<std::string> keptManifests = keptManifestFiles;
    try {
        if (auto active = LoadActive())
            keptManifests.insert(active->manifestFile);
    } catch (const CacheError&) {
        // An unreadable record names nothing; the caller's list stands.
    }
    for (const auto& entry : fs::directory_iterator(folder_ / "manifests", ec)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.')
            continue;
        const std::string owner = EndsWith(name, ".sig") ? name.substr(0, name.size() - 4) : name;
        if (!keptManifests.count(owner))
            remove(entry.path(), result.manifestsRemoved);
    }
    return result;
}

void Cache::WriteFileAtomically(const fs::path& path, std::string_view bytes) {
    const fs::path temp = path.parent_path() / TempName(path.filename().string());
    // A new file of our own: O_EXCL never writes through whatever is there.
    int fd = -1;
    try {
        fd = OpenCacheFile(temp, O_WRONLY | O_CREAT | O_EXCL);
    } catch (const CacheError& e) {
        throw CacheError(fmt::format("Failed to write '{}': {}", path.string(), e.what()));
    }
    try {
        WriteCacheFileBytes(fd, bytes, path);
        if (fsync(fd) != 0)
            throw CacheError(fmt::format("Failed to sync '{}': {}", path.string(), Errno()));
        close(fd);
    } catch (...) {
        close(fd);
        unlink(temp.c_str());
        throw;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = Errno();
        unlink(temp.c_str());
        throw CacheError(fmt::format("Failed to write '{}': {}", path.string(), why));
    }
    FsyncFolder(path.parent_path());
}

}  // namespace manna::assets

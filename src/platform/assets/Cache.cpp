#include "platform/assets/Cache.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/assets/Sha256.h"

namespace manna::assets {

namespace fs = std::filesystem;

namespace {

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
    // The counter keeps two writes of the same name apart. In process 123 a write of "active" may
    // use ".active.123.0.tmp"; CleanUp relies on the leading dot to leave such files in bundles/
    // and manifests/ alone.
    static std::atomic<uint64_t> counter{0};
    return fmt::format(".{}.{}.{}{}", name, getpid(), counter.fetch_add(1), kTempSuffix);
}

// In process 123, ".active.77.0.tmp" counts as foreign while ".active.123.0.tmp" does not.
bool IsForeignTemp(const std::string& name) {
    if (name.empty() || name[0] != '.' || !EndsWith(name, kTempSuffix))
        return false;
    return name.find(fmt::format(".{}.", getpid())) == std::string::npos;
}

// A rename is recorded in the folder, not in the file, so the folder needs its own fsync before
// the new name can be expected to survive a power loss.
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

// write may take only part of the bytes, so the loop continues from where it stopped. The
// descriptor stays open on failure; closing it is the caller's job.
void WriteAll(int fd, std::string_view bytes, const fs::path& path) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw CacheError(fmt::format("Failed to write '{}': {}", path.string(), Errno()));
        done += static_cast<size_t>(n);
    }
}

void RemoveForeignTemps(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (IsForeignTemp(entry.path().filename().string()))
            fs::remove(entry.path(), ec);
    }
}

}  // namespace

std::string Cache::Sha256Hex(std::string_view bytes) {
    return Sha256::HexOf(bytes);
}

std::string Cache::Sha256OfFile(const fs::path& path, int64_t length) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw CacheError(fmt::format("Failed to read '{}': {}", path.string(), Errno()));
    Sha256 hasher;
    std::vector<char> buffer(1 << 20);
    int64_t left = length < 0 ? INT64_MAX : length;
    while (left > 0) {
        const ssize_t n =
            read(fd, buffer.data(), static_cast<size_t>(std::min<int64_t>(left, buffer.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const std::string why = Errno();
            close(fd);
            throw CacheError(fmt::format("Failed to read '{}': {}", path.string(), why));
        }
        if (n == 0)
            break;
        hasher.Update(buffer.data(), static_cast<size_t>(n));
        left -= n;
    }
    close(fd);
    return hasher.FinalHex();
}

// --- Cache ---

Cache::Cache(fs::path folder) : folder_(std::move(folder)) {
    for (const char* sub : {"bundles", "partial", "manifests"}) {
        std::error_code ec;
        fs::create_directories(folder_ / sub, ec);
        if (ec)
            throw CacheError(
                fmt::format("Failed to open cache '{}': {}", folder_.string(), ec.message()));
    }
    RemoveForeignTemps(folder_);
    RemoveForeignTemps(folder_ / "bundles");
    RemoveForeignTemps(folder_ / "manifests");
}

bool Cache::IsValidHash(std::string_view sha256) {
    return IsSha256Hex(sha256);
}

bool Cache::IsValidFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    // The name gets joined to a folder, so a separator could lead out of it. The explicit length 3
    // makes the zero byte part of the set; without it the view would end before that byte.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// BundlePath and PartialPath both pass through here, so a malformed hash throws before it becomes
// part of a path.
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
    std::error_code ec;
    const fs::path path = BundlePath(sha256);
    if (!fs::is_regular_file(path, ec))
        return false;
    const auto actual = fs::file_size(path, ec);
    return !ec && static_cast<int64_t>(actual) == size;
}

void Cache::StoreBundle(const std::string& sha256, std::string_view bytes) const {
    const fs::path path = BundlePath(sha256);
    const std::string actual = Sha256Hex(bytes);
    if (actual != sha256)
        throw CacheError(fmt::format("Failed to store bundle '{}': hash does not match (got {})",
                                     sha256, actual));
    WriteFileAtomically(path, bytes);
}

void Cache::MovePartialIntoPlace(const std::string& sha256) const {
    const fs::path from = PartialPath(sha256);
    const fs::path to = BundlePath(sha256);
    if (rename(from.c_str(), to.c_str()) != 0)
        throw CacheError(
            fmt::format("Failed to move '{}' into the cache: {}", from.string(), Errno()));
}

// Checks the size first to spare hashing a file that cannot match. A read failure while hashing
// gives false too, but a malformed hash still throws, from HasBundle outside the try.
bool Cache::VerifyBundle(const std::string& sha256, int64_t size) const {
    if (!HasBundle(sha256, size))
        return false;
    try {
        return Sha256OfFile(BundlePath(sha256)) == sha256;
    } catch (const CacheError&) {
        return false;
    }
}

bool Cache::RemoveBundle(const std::string& sha256) const {
    const fs::path path = BundlePath(sha256);
    if (unlink(path.c_str()) == 0)
        return true;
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
    const fs::path path = folder_ / "manifests" / fileName;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw CacheError(fmt::format("Failed to read '{}'", path.string()));
    return text.str();
}

std::optional<ActiveRecord> Cache::LoadActive() const {
    const fs::path path = folder_ / kActiveName;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    const auto fail = [&](const std::string& why) -> CacheError {
        return CacheError(
            fmt::format("Failed to read the active record '{}': {}", path.string(), why));
    };
    const auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw fail("not a JSON object");
    const auto version = json.find("version");
    const auto manifest = json.find("manifest");
    if (version == json.end() || !version->is_string())
        throw fail("'version' must be a string");
    if (manifest == json.end() || !manifest->is_string())
        throw fail("'manifest' must be a string");
    ActiveRecord record{version->get<std::string>(), manifest->get<std::string>()};
    if (!IsValidFileName(record.manifestFile))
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

std::optional<AcceptedSequence> Cache::LoadAcceptedSequence() const {
    const fs::path path = folder_ / kSequenceName;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // At most 4096 bytes are read. A shorter file puts the stream in a failed state, so gcount,
    // not that state, tells how much arrived.
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    const auto json = nlohmann::json::parse(text, nullptr, false);
    // For anything but an object both iterators are end(), so the one test below covers bad JSON,
    // a wrong type and missing keys. A sequence written as 3.0 is refused too, since it parses as
    // a floating-point number.
    const auto sequence = json.is_object() ? json.find("sequence") : json.end();
    const auto version = json.is_object() ? json.find("version") : json.end();
    if (json.is_discarded() || !json.is_object() || sequence == json.end() ||
        !sequence->is_number_integer() || version == json.end() || !version->is_string())
        throw CacheError(
            fmt::format("Failed to read the accepted sequence '{}': not a JSON object "
                        "with an integer 'sequence' and a string 'version'",
                        path.string()));
    return AcceptedSequence{sequence->get<int64_t>(), version->get<std::string>()};
}

void Cache::SaveAcceptedSequence(const AcceptedSequence& accepted) const {
    nlohmann::ordered_json json;
    json["sequence"] = accepted.sequence;
    json["version"] = accepted.version;
    WriteFileAtomically(folder_ / kSequenceName, json.dump(2) + "\n");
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
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw CacheError(fmt::format("Failed to write '{}': {}", path.string(), Errno()));
    try {
        WriteAll(fd, bytes, path);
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

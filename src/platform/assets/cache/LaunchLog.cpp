#include "platform/assets/cache/LaunchLog.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

#include "platform/assets/cache/CacheFile.h"
#include "platform/assets/format/Manifest.h"
#include "platform/assets/format/Sha256.h"
#include "platform/core/JsonDepth.h"

namespace manna::assets {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kDiedCause = "the process ended during the launch";

Json ToJson(const LaunchVersion& v) {
    return Json{{"version", v.version},
                {"manifestFile", v.manifestFile},
                {"manifest", v.manifestId},
                {"content", v.contentId},
                {"sequence", v.sequence}};
}

Json ToJson(const std::optional<LaunchVersion>& v) {
    return v ? ToJson(*v) : Json(nullptr);
}

LaunchVersion VersionFrom(const Json& json) {
    LaunchVersion v;
    v.version = json.at("version").get<std::string>();
    v.manifestFile = json.at("manifestFile").get<std::string>();
    v.manifestId = json.at("manifest").get<std::string>();
    v.contentId = json.at("content").get<std::string>();
    v.sequence = json.at("sequence").get<int64_t>();
    if (!Cache::IsValidFileName(v.manifestFile))
        throw std::runtime_error("invalid manifest file name");
    return v;
}

std::optional<LaunchVersion> OptionalFrom(const Json& json, const char* key) {
    if (!json.contains(key) || json[key].is_null())
        return std::nullopt;
    return VersionFrom(json[key]);
}

// The whole file, or none when it does not exist; throws when it cannot be
// read or is larger than the record can be.
std::optional<std::string> ReadRecord(const fs::path& path) {
    const int fd = OpenCacheFile(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            throw std::runtime_error(why);
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
        if (bytes.size() > LaunchLog::kMaxBytes) {
            ::close(fd);
            throw std::runtime_error(
                fmt::format("it is larger than {} bytes", LaunchLog::kMaxBytes));
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace

bool operator==(const LaunchVersion& a, const LaunchVersion& b) {
    return a.version == b.version && a.manifestFile == b.manifestFile &&
           a.manifestId == b.manifestId && a.contentId == b.contentId && a.sequence == b.sequence;
}

std::string ContentIdOf(const Manifest& manifest) {
    Sha256 hasher;
    for (const auto& bundle : manifest.Bundles()) {
        hasher.Update(bundle.sha256);
        hasher.Update("\n", 1);
    }
    return hasher.FinalHex();
}

LaunchVersion LaunchVersionOf(const Manifest& manifest, const std::string& manifestFile,
                              std::string_view signature) {
    LaunchVersion v;
    v.version = manifest.Version();
    v.manifestFile = manifestFile;
    v.manifestId = Sha256::HexOf(signature);
    v.contentId = ContentIdOf(manifest);
    v.sequence = manifest.Sequence();
    return v;
}

LaunchLog LaunchLog::Load(const fs::path& folder, std::string* damage) {
    const fs::path path = folder / kFileName;
    try {
        const auto text = ReadRecord(path);
        if (!text)
            return {};
        if (auto deep = core::CheckJsonDepth(*text, 8))
            throw std::runtime_error(*deep);
        const Json json = Json::parse(*text);
        LaunchLog log;
        log.open = OptionalFrom(json, "open");
        log.bad = OptionalFrom(json, "bad");
        log.badInARow = json.value("badInARow", 0);
        log.lastCause = json.value("lastCause", std::string());
        log.lastGood = OptionalFrom(json, "lastGood");
        log.lastComplete = OptionalFrom(json, "lastComplete");
        if (json.contains("failed"))
            for (const auto& entry : json.at("failed")) {
                if (log.failed.size() == kMaxFailed)
                    break;
                log.failed.push_back(VersionFrom(entry));
            }
        log.expiryReported = json.value("expiryReported", std::string());
        if (log.badInARow < 0 || (log.badInARow > 0 && !log.bad))
            throw std::runtime_error("the count of bad attempts is malformed");
        return log;
    } catch (const std::exception& e) {
        if (damage)
            *damage = fmt::format("The launch record '{}' is damaged and starts anew: {}",
                                  path.string(), e.what());
        return {};
    }
}

namespace {

std::string Text(const LaunchLog& log);

}  // namespace

void LaunchLog::Save(const fs::path& folder) const {
    Cache::WriteFileAtomically(folder / kFileName, Text(*this));
}

void LaunchLog::SaveInPlace(const fs::path& folder) const {
    const fs::path path = folder / kFileName;
    const fs::path temp = folder / fmt::format(".{}.{}.inplace.tmp", kFileName, ::getpid());
    const std::string bytes = Text(*this);
    const int fd = OpenCacheFile(temp, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0)
        throw CacheError(
            fmt::format("Failed to write '{}': {}", path.string(), std::strerror(errno)));
    try {
        WriteCacheFileBytes(fd, bytes, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // The bytes go to the disk before the name does; the wait for them is Sync's.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        throw CacheError(
            fmt::format("Failed to write '{}': {}", path.string(), std::strerror(errno)));
}

void LaunchLog::Sync(const fs::path& folder) {
    for (const fs::path& p : {folder / kFileName, folder}) {
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        ::fsync(fd);
        ::close(fd);
    }
}

namespace {

std::string Text(const LaunchLog& log) {
    Json json;
    json["open"] = ToJson(log.open);
    json["bad"] = ToJson(log.bad);
    json["badInARow"] = log.badInARow;
    json["lastCause"] = log.lastCause;
    json["lastGood"] = ToJson(log.lastGood);
    json["lastComplete"] = ToJson(log.lastComplete);
    json["failed"] = Json::array();
    for (const auto& v : log.failed)
        json["failed"].push_back(ToJson(v));
    json["expiryReported"] = log.expiryReported;
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

void LaunchLog::Open(const LaunchVersion& v, int32_t maxFailedLaunches) {
    if (open)
        EndBad(kDiedCause, maxFailedLaunches);
    open = v;
    lastComplete = v;
}

bool LaunchLog::EndBad(const std::string& cause, int32_t maxFailedLaunches) {
    if (!open)
        return false;
    if (bad && bad->SameManifest(*open)) {
        badInARow += 1;
    } else {
        bad = open;
        badInARow = 1;
    }
    lastCause = cause;
    open.reset();
    if (badInARow < maxFailedLaunches)
        return false;
    if (!IsFailed(*bad)) {
        if (failed.size() == kMaxFailed)
            failed.erase(failed.begin());
        failed.push_back(*bad);
    }
    // A failed version is no fallback, nor what "complete" points to.
    if (lastGood && lastGood->contentId == bad->contentId)
        lastGood.reset();
    if (lastComplete && lastComplete->contentId == bad->contentId)
        lastComplete = lastGood;
    return true;
}

void LaunchLog::EndGood() {
    if (!open)
        return;
    lastGood = open;
    bad.reset();
    badInARow = 0;
    open.reset();
}

void LaunchLog::EndNeither() {
    open.reset();
}

bool LaunchLog::IsFailed(const LaunchVersion& v) const {
    return IsFailedContent(v.contentId);
}

bool LaunchLog::IsFailedContent(const std::string& contentId) const {
    return FailedWith(contentId) != nullptr;
}

const LaunchVersion* LaunchLog::FailedWith(const std::string& contentId) const {
    for (const auto& v : failed)
        if (v.contentId == contentId)
            return &v;
    return nullptr;
}

}  // namespace manna::assets

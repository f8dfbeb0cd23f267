#include "platform/assets/cache/VerifiedBundles.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <charconv>
#include <vector>

#include "platform/assets/cache/Cache.h"
#include "platform/assets/cache/CacheFile.h"
#include "platform/framework/Log.h"

namespace manna::assets {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "manna-verified 1\n";

// Reads at most limit bytes; nullopt when the file is missing, larger, or
// cannot be read (CacheError for a link or a non-regular file).
std::optional<std::string> ReadBounded(const fs::path& path, size_t limit) {
    const int fd = OpenCacheFile(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || bytes.size() + static_cast<size_t>(n) > limit) {
            ::close(fd);
            if (n == 0)
                return bytes;
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

template <typename T>
bool Field(std::string_view& line, T& out) {
    const size_t space = line.find(' ');
    const std::string_view text = line.substr(0, space);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty())
        return false;
    line = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    return true;
}

// One line: "<sha256> <device> <inode> <size> <modified ns> <changed ns>".
bool ParseRecord(std::string_view text, std::unordered_map<std::string, FileIdentity>& out) {
    if (!text.starts_with(kHeader))
        return false;
    text.remove_prefix(kHeader.size());
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return false;  // cut short
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.size() < 65 || line[64] != ' ' || !Cache::IsValidHash(line.substr(0, 64)))
            return false;
        const std::string sha256(line.substr(0, 64));
        line.remove_prefix(65);
        FileIdentity id;
        if (!Field(line, id.device) || !Field(line, id.inode) || !Field(line, id.size) ||
            !Field(line, id.modifiedNs) || !Field(line, id.changedNs) || !line.empty())
            return false;
        out[sha256] = id;
    }
    return true;
}

}  // namespace

FileIdentity FileIdentity::Of(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<int64_t>(st.st_size),
            int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
            int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
}

VerifiedBundles::VerifiedBundles(fs::path file) : file_(std::move(file)) {}

void VerifiedBundles::LoadOnce() {
    if (loaded_)
        return;
    loaded_ = true;
    std::optional<std::string> text;
    try {
        text = ReadBounded(file_, kMaxBytes);
        if (!text && fs::exists(fs::symlink_status(file_)))
            framework::Log::Warning(fmt::format(
                "The record of verified bundles '{}' is too large or unreadable; every cached "
                "bundle is hashed again",
                file_.string()));
    } catch (const CacheError& e) {
        framework::Log::Warning(fmt::format(
            "The record of verified bundles is not used ({}); every cached bundle is hashed again",
            e.what()));
    }
    if (text && !ParseRecord(*text, recorded_)) {
        recorded_.clear();
        framework::Log::Warning(fmt::format(
            "The record of verified bundles '{}' is damaged; every cached bundle is hashed again",
            file_.string()));
    }
}

bool VerifiedBundles::Matches(const std::string& sha256, const FileIdentity& identity) {
    std::lock_guard lock(mutex_);
    LoadOnce();
    const auto it = recorded_.find(sha256);
    if (it == recorded_.end() || !(it->second == identity))
        return false;
    seen_[sha256] = identity;
    return true;
}

void VerifiedBundles::Note(const std::string& sha256, const FileIdentity& identity) {
    std::lock_guard lock(mutex_);
    LoadOnce();
    auto& entry = seen_[sha256];
    if (!(entry == identity)) {
        entry = identity;
        changed_ = true;
    }
}

void VerifiedBundles::Forget(const std::string& sha256) {
    std::lock_guard lock(mutex_);
    LoadOnce();
    changed_ |= seen_.erase(sha256) != 0 || recorded_.erase(sha256) != 0;
}

void VerifiedBundles::Save() {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        LoadOnce();
        // Unchanged when everything seen was read so and nothing read is lost.
        bool same = !changed_ && seen_.size() == recorded_.size();
        for (auto it = seen_.begin(); same && it != seen_.end(); ++it) {
            const auto found = recorded_.find(it->first);
            same = found != recorded_.end() && found->second == it->second;
        }
        if (same)
            return;
        text.reserve(kHeader.size() + seen_.size() * 120);
        text += kHeader;
        for (const auto& [sha256, id] : seen_)
            fmt::format_to(std::back_inserter(text), "{} {} {} {} {} {}\n", sha256, id.device,
                           id.inode, id.size, id.modifiedNs, id.changedNs);
        recorded_ = seen_;
        changed_ = false;
    }
    try {
        Cache::WriteFileAtomically(file_, text);
    } catch (const std::exception& e) {
        framework::Log::Warning(
            fmt::format("Failed to save the record of verified bundles: {}", e.what()));
    }
}

}  // namespace manna::assets

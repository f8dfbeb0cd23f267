#include "platform/assets/module/ResourceBundleStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/assets/format/Sha256.h"

namespace manna::assets {

namespace {

std::atomic<uint64_t> g_filesHashed{0};

[[noreturn]] void Refuse(const BundleInfo& info, const std::string& reason) {
    throw std::runtime_error(fmt::format("bundle '{}' {}", info.file, reason));
}

// Hashes the open file from its start; the caller reads the same descriptor
// afterwards, so the bytes checked are the bytes served.
std::string HashDescriptor(int fd, const BundleInfo& info) {
    g_filesHashed.fetch_add(1, std::memory_order_relaxed);
    Sha256 hash;
    // Sized by the bundle and not zeroed: the start-up check hashes every
    // cached bundle, most of them small.
    const size_t size = static_cast<size_t>(std::clamp<int64_t>(info.size + 1, 4096, 1 << 20));
    const auto buffer = std::make_unique_for_overwrite<char[]>(size);
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.get(), size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Refuse(info, fmt::format("cannot be read: {}", std::strerror(errno)));
        }
        if (n == 0)
            break;
        hash.Update(buffer.get(), static_cast<size_t>(n));
        offset += n;
    }
    return hash.FinalHex();
}

void CheckSize(int64_t found, const BundleInfo& info) {
    if (found != info.size)
        Refuse(info, fmt::format("has {} bytes, the manifest says {}", found, info.size));
}

void CheckHash(const std::string& found, const BundleInfo& info) {
    if (found != info.sha256)
        Refuse(info, fmt::format("does not match its SHA-256 (expected {}, found {})", info.sha256,
                                 found));
}

struct Descriptor {
    int fd;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    int Release() { return std::exchange(fd, -1); }
};

// A file that is there but whose bytes are not the manifest's.
struct Mismatch : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Descriptor OpenBundleFile(const std::filesystem::path& file, const BundleInfo& info,
                          struct stat& st) {
    Descriptor d{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (d.fd < 0) {
        if (errno == ENOENT)
            Refuse(info, "is missing");
        Refuse(info, fmt::format("cannot be opened: {}", std::strerror(errno)));
    }
    if (::fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode))
        Refuse(info, "is not a regular file");
    return d;
}

void VerifyDescriptor(int fd, const struct stat& st, const BundleInfo& info) {
    try {
        CheckSize(static_cast<int64_t>(st.st_size), info);
        CheckHash(HashDescriptor(fd, info), info);
    } catch (const std::runtime_error& e) {
        throw Mismatch(e.what());
    }
}

// Opens, verifies (unless hashed already: `trusted`) and wraps a bundle file
// through one descriptor.
template <typename Trusted>
std::shared_ptr<const BundleReader> OpenVerified(const std::filesystem::path& file,
                                                 const BundleInfo& info, Trusted trusted) {
    struct stat st {};
    Descriptor d = OpenBundleFile(file, info, st);
    if (!trusted(st))
        VerifyDescriptor(d.fd, st, info);
    try {
        // The reader reads the descriptor just hashed.
        return BundleReader::FromDescriptor(d.Release(), info.file);
    } catch (const std::exception& e) {
        Refuse(info, fmt::format("is malformed: {}", e.what()));
    }
}

}  // namespace

ResourceBundleStore::ResourceBundleStore(Locator locator, Rejected rejected,
                                         std::shared_ptr<VerifiedBundles> verified)
    : locator_(std::move(locator)),
      rejected_(std::move(rejected)),
      verified_(std::move(verified)) {}

bool ResourceBundleStore::KnownVerified(const BundleInfo& info, const FileIdentity& identity) {
    {
        std::lock_guard lock(mutex_);
        auto it = checked_.find(info.sha256);
        if (it != checked_.end() && it->second == identity)
            return true;
    }
    if (!verified_ || !verified_->Matches(info.sha256, identity))
        return false;
    std::lock_guard lock(mutex_);
    checked_[info.sha256] = identity;
    return true;
}

std::shared_ptr<const BundleReader> ResourceBundleStore::Reader(const BundleInfo& info) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = readers_.find(info.sha256); it != readers_.end())
            return it->second;
    }
    const std::filesystem::path file = locator_ ? locator_(info) : std::filesystem::path{};
    if (file.empty())
        Refuse(info, "is not downloaded");
    std::shared_ptr<const BundleReader> reader;
    std::optional<FileIdentity> opened;  // hashed here
    try {
        reader = OpenVerified(file, info, [&](const struct stat& st) {
            const FileIdentity identity = FileIdentity::Of(st);
            if (KnownVerified(info, identity))
                return true;
            opened = identity;
            return false;
        });
    } catch (const Mismatch&) {
        if (verified_)
            verified_->Forget(info.sha256);
        if (rejected_)
            rejected_(info);
        throw;
    }
    if (opened && verified_)
        verified_->Note(info.sha256, *opened);
    std::lock_guard lock(mutex_);
    return readers_.emplace(info.sha256, std::move(reader)).first->second;
}

bool ResourceBundleStore::IsOpen(const BundleInfo& info) const {
    std::lock_guard lock(mutex_);
    return readers_.count(info.sha256) != 0;
}

bool ResourceBundleStore::Check(const BundleInfo& info) {
    const std::filesystem::path file = locator_ ? locator_(info) : std::filesystem::path{};
    if (file.empty())
        return false;
    try {
        struct stat st {};
        Descriptor d = OpenBundleFile(file, info, st);
        const FileIdentity identity = FileIdentity::Of(st);
        if (KnownVerified(info, identity))
            return true;
        VerifyDescriptor(d.fd, st, info);
        if (verified_)
            verified_->Note(info.sha256, identity);
        std::lock_guard lock(mutex_);
        checked_[info.sha256] = identity;
        return true;
    } catch (const Mismatch&) {
        if (verified_)
            verified_->Forget(info.sha256);
        if (rejected_)
            rejected_(info);
    } catch (const std::runtime_error&) {
        // Unreadable: the load that needs it reports why.
    }
    return false;
}

bool ResourceBundleStore::IsChecked(const BundleInfo& info) const {
    std::lock_guard lock(mutex_);
    return checked_.count(info.sha256) != 0;
}

void ResourceBundleStore::Discard(const BundleInfo& info) {
    {
        std::lock_guard lock(mutex_);
        readers_.erase(info.sha256);
        checked_.erase(info.sha256);
    }
    if (verified_)
        verified_->Forget(info.sha256);
    if (rejected_)
        rejected_(info);
}

void ResourceBundleStore::SaveVerified() {
    if (verified_)
        verified_->Save();
}

uint64_t ResourceBundleStore::FilesHashed() {
    return g_filesHashed.load(std::memory_order_relaxed);
}

void ResourceBundleStore::AddBytes(const BundleInfo& info,
                                   std::shared_ptr<const std::string> bytes) {
    CheckSize(static_cast<int64_t>(bytes->size()), info);
    CheckHash(Sha256::HexOf(*bytes), info);
    std::shared_ptr<const BundleReader> reader;
    try {
        reader = BundleReader::FromBytes(std::move(bytes), info.file);
    } catch (const std::exception& e) {
        Refuse(info, fmt::format("is malformed: {}", e.what()));
    }
    std::lock_guard lock(mutex_);
    readers_.emplace(info.sha256, std::move(reader));
}

void ResourceBundleStore::VerifyFile(const std::filesystem::path& file, const BundleInfo& info) {
    OpenVerified(file, info, [](const struct stat&) { return false; });
}

}  // namespace manna::assets

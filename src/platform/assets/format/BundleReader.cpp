#include "platform/assets/format/BundleReader.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/assets/format/Zstd.h"

namespace manna::assets {

namespace {

constexpr char kMagic[8] = {'M', 'A', 'N', 'N', 'A', 'B', 'D', 'L'};
constexpr size_t kHeaderSize = 24;
constexpr size_t kEntryFixedSizeV1 = 18;  // offset, size, name length
// offset, stored size, size, encoding, name length
constexpr size_t kEntryFixedSize = 27;
constexpr unsigned char kEncodingRaw = 0;
constexpr unsigned char kEncodingZstd = 1;
constexpr size_t kMaxNameLength = 1024;

uint64_t Load64(const char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

uint32_t Load32(const char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

void Store(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

std::unique_ptr<BundleReader> BundleReader::Open(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        BundleReader failed;
        failed.name_ = file.filename().string();
        failed.Fail(fmt::format("cannot open: {}", std::strerror(error)));
    }
    return FromDescriptor(fd, file.filename().string());
}

std::unique_ptr<BundleReader> BundleReader::FromDescriptor(int fd, std::string displayName) {
    std::unique_ptr<BundleReader> reader(new BundleReader());
    reader->name_ = std::move(displayName);
    reader->fd_ = fd;
    if (fd < 0)
        reader->Fail("no open file");
    struct stat st {};
    if (::fstat(reader->fd_, &st) != 0)
        reader->Fail(fmt::format("cannot stat: {}", std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        reader->Fail("not a regular file");
    reader->Load(static_cast<uint64_t>(st.st_size));
    reader->lease_ = ReadLease(reader->fd_);
    return reader;
}

std::unique_ptr<BundleReader> BundleReader::FromBytes(std::shared_ptr<const std::string> bytes,
                                                      std::string displayName) {
    std::unique_ptr<BundleReader> reader(new BundleReader());
    reader->name_ = std::move(displayName);
    reader->memory_ = std::move(bytes);
    if (!reader->memory_)
        reader->Fail("no bytes");
    reader->Load(reader->memory_->size());
    return reader;
}

BundleReader::~BundleReader() {
    lease_.Release();  // before the descriptor's number can be reused
    if (fd_ >= 0)
        ::close(fd_);
}

void BundleReader::Fail(const std::string& reason) const {
    throw PackageFormatError(fmt::format("bundle {}: {}", QuoteForMessage(name_), reason));
}

void BundleReader::ReadAt(uint64_t offset, size_t size, char* out) const {
    if (memory_) {
        if (offset > memory_->size() || size > memory_->size() - offset)
            Fail("read past the end of the bundle");
        std::memcpy(out, memory_->data() + offset, size);
        return;
    }
    size_t done = 0;
    while (done < size) {
        // The system call itself: glibc's pread is a cancellation point, which
        // in a process with threads costs two atomic updates of the thread's
        // cancel state around every read, and the shell never cancels threads.
        const auto n = static_cast<ssize_t>(::syscall(SYS_pread64, fd_, out + done, size - done,
                                                      static_cast<off_t>(offset + done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail(fmt::format("cannot read: {}", std::strerror(errno)));
        if (n == 0)
            Fail("the file ended early (truncated?)");
        done += static_cast<size_t>(n);
    }
}

void BundleReader::Load(uint64_t fileSize) {
    if (fileSize < kHeaderSize)
        Fail(fmt::format("{} bytes is too small for a bundle header", fileSize));
    char header[kHeaderSize];
    ReadAt(0, kHeaderSize, header);
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0)
        Fail("not a bundle (bad magic)");
    const uint32_t version = Load32(header + 8);
    const uint32_t count = Load32(header + 12);
    const uint64_t dataOffset = Load64(header + 16);
    if (version != 1 && version != kFormatVersion)
        Fail(fmt::format(
            "unsupported bundle format version {}: repack the package with this version of "
            "manna pack",
            version));
    version_ = version;
    const size_t fixed = version == 1 ? kEntryFixedSizeV1 : kEntryFixedSize;
    if (count > kMaxEntries)
        Fail(fmt::format("{} entries is more than the limit of {}", count, kMaxEntries));
    // The table's size follows from the count within bounds, so a bad offset
    // can never make us read (or allocate for) more than a real table holds.
    const uint64_t minTable = uint64_t{count} * (fixed + 1);
    const uint64_t maxTable = uint64_t{count} * (fixed + kMaxNameLength);
    if (dataOffset < kHeaderSize + minTable || dataOffset > kHeaderSize + maxTable ||
        dataOffset > fileSize)
        Fail(fmt::format("data offset {} is out of range", dataOffset));

    std::string table(dataOffset - kHeaderSize, '\0');
    ReadAt(kHeaderSize, table.size(), table.data());
    entries_.reserve(count);
    size_t pos = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (table.size() - pos < fixed)
            Fail(fmt::format("entry {} runs past the entry table", i));
        BundleEntry e;
        e.offset = Load64(table.data() + pos);
        unsigned char encoding = kEncodingRaw;
        uint64_t stored = 0;
        if (version == 1) {
            e.size = Load64(table.data() + pos + 8);
            stored = e.size;
        } else {
            stored = Load64(table.data() + pos + 8);
            e.size = Load64(table.data() + pos + 16);
            encoding = static_cast<unsigned char>(table[pos + 24]);
        }
        const size_t nameLength =
            static_cast<unsigned char>(table[pos + fixed - 2]) |
            (static_cast<size_t>(static_cast<unsigned char>(table[pos + fixed - 1])) << 8);
        pos += fixed;
        if (nameLength == 0 || nameLength > kMaxNameLength || table.size() - pos < nameLength)
            Fail(fmt::format("entry {} has a bad name length {}", i, nameLength));
        e.name.assign(table.data() + pos, nameLength);
        pos += nameLength;
        if (auto bad = CheckAddress(e.name))
            Fail(fmt::format("entry {}: {}", i, *bad));
        if (!entries_.empty() && !(entries_.back().name < e.name))
            Fail(fmt::format("entry {}: names are not in strictly increasing order", i));
        if (e.offset < dataOffset)
            Fail(fmt::format("entry {} starts inside the entry table", i));
        if (e.offset > fileSize || stored > fileSize - e.offset)
            Fail(fmt::format("entry {} ends past the end of the file (truncated?)", i));
        if (encoding == kEncodingZstd) {
            // What a frame can decode to is bounded by its length, so a table
            // claiming more is refused here, before anyone sizes a buffer by it.
            if (stored == 0 || e.size > zstd::MaxDecodedSize(stored))
                Fail(fmt::format(
                    "entry {} ({}) declares {} bytes, more than its {} stored bytes can hold", i,
                    QuoteForMessage(e.name), e.size, stored));
            e.stored = stored;
        } else if (encoding != kEncodingRaw) {
            Fail(fmt::format(
                "entry {} has encoding {}, which this reader does not know: repack the package "
                "with this version of manna pack",
                i, encoding));
        } else if (stored != e.size) {
            Fail(fmt::format("entry {} is raw but stores {} bytes for {}", i, stored, e.size));
        }
        entries_.push_back(std::move(e));
    }
    if (pos != table.size())
        Fail("the entry table does not end at the data offset");
    byName_.reserve(entries_.size());
    for (uint32_t i = 0; i < entries_.size(); ++i)
        byName_.emplace(entries_[i].name, i);
}

const BundleEntry* BundleReader::Find(std::string_view name) const {
    const auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : &entries_[it->second];
}

std::optional<std::string> BundleReader::Read(std::string_view name) const {
    const BundleEntry* entry = Find(name);
    if (!entry)
        return std::nullopt;
    return Read(*entry);
}

std::string BundleReader::Read(const BundleEntry& entry) const {
    std::string out;
    ReadInto(entry, out);
    return out;
}

void BundleReader::ReadInto(const BundleEntry& entry, std::string& out) const {
    out.resize(entry.size);
    ReadInto(entry, out.data());
}

void BundleReader::ReadInto(const BundleEntry& entry, char* out, std::string_view name) const {
    if (entry.Compressed())
        Decompress(entry, out, entry.name.empty() ? name : std::string_view(entry.name));
    else
        ReadAt(entry.offset, entry.size, out);
}

Sha256Digest BundleReader::HashEntry(const BundleEntry& entry) const {
    constexpr uint64_t kPiece = 1 << 20;
    Sha256 hash;
    if (!entry.Compressed()) {
        std::string piece(std::min(entry.size, kPiece), '\0');
        for (uint64_t done = 0; done < entry.size;) {
            const size_t n = static_cast<size_t>(std::min(entry.size - done, kPiece));
            ReadAt(entry.offset + done, n, piece.data());
            hash.Update(piece.data(), n);
            done += n;
        }
        return hash.Final();
    }
    uint64_t read = 0;
    const auto bad = zstd::DecompressPieces(
        entry.stored, entry.size,
        [&](char* out, size_t max) {
            ReadAt(entry.offset + read, max, out);
            read += max;
            return max;
        },
        [&](const char* data, size_t size) { hash.Update(data, size); });
    if (bad)
        Fail(fmt::format("asset {}: {}", QuoteForMessage(entry.name), *bad));
    return hash.Final();
}

void BundleReader::Decompress(const BundleEntry& entry, char* out, std::string_view name) const {
    std::string_view frame;
    thread_local std::string scratch;
    if (memory_) {
        if (entry.offset > memory_->size() || entry.stored > memory_->size() - entry.offset)
            Fail("read past the end of the bundle");
        frame = {memory_->data() + entry.offset, entry.stored};
    } else {
        // The scratch buffer only grows: a sync load reuses it with no allocation.
        if (scratch.size() < entry.stored)
            scratch.resize(entry.stored);
        ReadAt(entry.offset, entry.stored, scratch.data());
        frame = {scratch.data(), entry.stored};
    }
    if (auto bad = zstd::DecompressExact(frame, out, entry.size))
        Fail(name.empty() ? fmt::format("the entry at offset {}: {}", entry.offset, *bad)
                          : fmt::format("asset {}: {}", QuoteForMessage(name), *bad));
}

std::string BundleReader::Write(std::vector<Input> entries, const WriteOptions& options) {
    std::sort(entries.begin(), entries.end(),
              [](const Input& a, const Input& b) { return a.name < b.name; });
    uint64_t tableSize = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (auto bad = CheckAddress(entries[i].name))
            throw PackageFormatError(*bad);
        if (i > 0 && entries[i - 1].name == entries[i].name)
            throw PackageFormatError("duplicate entry " + QuoteForMessage(entries[i].name));
        tableSize += kEntryFixedSize + entries[i].name.size();
    }
    if (entries.size() > kMaxEntries)
        throw PackageFormatError("too many entries for one bundle");
    std::string out(kMagic, sizeof kMagic);
    const uint64_t dataOffset = kHeaderSize + tableSize;
    Store(out, kFormatVersion, 4);
    Store(out, entries.size(), 4);
    Store(out, dataOffset, 8);
    // Each entry is compressed on its own, so a load still reads one range.
    std::vector<std::string> frames(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& bytes = entries[i].bytes;
        if (options.level == 0 || bytes.empty())
            continue;
        std::string frame = zstd::Compress(bytes, options.level);
        const uint64_t saved = frame.size() < bytes.size() ? bytes.size() - frame.size() : 0;
        if (saved >= options.minSavedBytes &&
            saved * 1000 >= uint64_t{options.minSavedPerMille} * bytes.size())
            frames[i] = std::move(frame);
    }
    uint64_t offset = dataOffset;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        const bool compressed = !frames[i].empty();
        const uint64_t stored = compressed ? frames[i].size() : e.bytes.size();
        Store(out, offset, 8);
        Store(out, stored, 8);
        Store(out, e.bytes.size(), 8);
        Store(out, compressed ? kEncodingZstd : kEncodingRaw, 1);
        Store(out, e.name.size(), 2);
        out += e.name;
        offset += stored;
    }
    out.reserve(offset);
    for (size_t i = 0; i < entries.size(); ++i)
        out += frames[i].empty() ? entries[i].bytes : frames[i];
    return out;
}

}  // namespace manna::assets

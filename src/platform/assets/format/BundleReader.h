#pragma once
// Reads assets out of one bundle archive (docs/package-formats.md). Opening
// checks the header, the entry table and every entry's range against the
// size, so a malformed or truncated file is refused rather than overread; it
// does not hash: the cache verifies the bundle's SHA-256 before handing it to
// a reader. Reads use pread at the entry's offset, so one reader may be used
// from several threads at once. Failures throw PackageFormatError naming the
// bundle ("bundle 'ab12.bundle': entry 4 ends past the end of the file
// (truncated?)").

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/format/ReadLease.h"
#include "platform/assets/format/Sha256.h"

namespace manna::assets {

struct BundleEntry {
    std::string name;  // the asset's address
    uint64_t offset = 0;
    uint64_t size = 0;  // the asset's bytes (decompressed)
    // Bytes the entry takes in the file when it is one zstd frame; 0 when it
    // is stored raw (its size bytes at its offset).
    uint64_t stored = 0;

    bool Compressed() const { return stored != 0; }
    uint64_t StoredSize() const { return stored != 0 ? stored : size; }
};

class BundleReader {
public:
    // 2 added compressed entries (the entry table's stored size and
    // encoding); 1, all raw, is still read.
    static constexpr uint32_t kFormatVersion = 2;
    static constexpr uint32_t kMaxEntries = 1000000;

    // Opens a bundle file; the reader keeps the descriptor until destroyed.
    static std::unique_ptr<BundleReader> Open(const std::filesystem::path& file);
    // Takes ownership of an open descriptor (one the caller has just hashed,
    // so the verified file and the file read are the same); closes it on
    // failure too.
    static std::unique_ptr<BundleReader> FromDescriptor(int fd, std::string displayName);
    // Reads from bytes held in memory (web play mode keeps no files).
    static std::unique_ptr<BundleReader> FromBytes(std::shared_ptr<const std::string> bytes,
                                                   std::string displayName);
    ~BundleReader();
    BundleReader(const BundleReader&) = delete;
    BundleReader& operator=(const BundleReader&) = delete;

    const std::string& DisplayName() const { return name_; }
    // Entries in table order (byte order of names).
    const std::vector<BundleEntry>& Entries() const { return entries_; }
    const BundleEntry* Find(std::string_view name) const;
    // Nothing was written to the file since the reader was opened, as far as
    // its read lease can tell (ReadLease); false where it has none, and for
    // bytes held in memory, which a load checks anyway. Call after reading.
    bool Intact() const { return lease_.Intact(); }

    // The entry's bytes (decompressed); nothing when the bundle has no such entry. Throws
    // PackageFormatError when the file cannot be read (shrunk since opened)
    // or a compressed entry does not decode to exactly its size; the error
    // names the bundle and the asset.
    std::optional<std::string> Read(std::string_view name) const;
    std::string Read(const BundleEntry& entry) const;
    // Reads the entry into out (resized to the entry's size).
    void ReadInto(const BundleEntry& entry, std::string& out) const;
    // The SHA-256 of the entry's bytes (decompressed), read and decoded piece
    // by piece so that no whole entry is held. Throws like Read.
    Sha256Digest HashEntry(const BundleEntry& entry) const;
    // Reads the entry into out, which has room for entry.size bytes; an
    // error names the asset as `name` when the entry carries none.
    void ReadInto(const BundleEntry& entry, char* out, std::string_view name = {}) const;

    // The archive bytes for entries in this order (what the packer writes).
    // Names must be unique and safe; they are sorted here.
    struct Input {
        std::string name;
        std::string bytes;
    };
    struct WriteOptions {
        // zstd level for each entry; 0 stores every entry raw.
        int level = 0;
        // An entry stays raw unless its frame saves at least this many bytes
        // and this share (in 1/1000) of them: images and audio that are
        // compressed already gain nothing and would only cost a decode.
        uint64_t minSavedBytes = 64;
        uint32_t minSavedPerMille = 50;
    };
    static std::string Write(std::vector<Input> entries, const WriteOptions& options);
    static std::string Write(std::vector<Input> entries) { return Write(std::move(entries), {}); }

private:
    BundleReader() = default;
    void Load(uint64_t fileSize);
    void ReadAt(uint64_t offset, size_t size, char* out) const;
    void Decompress(const BundleEntry& entry, char* out, std::string_view name) const;
    [[noreturn]] void Fail(const std::string& reason) const;

    std::string name_;
    uint32_t version_ = kFormatVersion;
    int fd_ = -1;
    ReadLease lease_;
    std::shared_ptr<const std::string> memory_;
    std::vector<BundleEntry> entries_;
    std::unordered_map<std::string_view, uint32_t> byName_;
};

}  // namespace manna::assets

#pragma once
// The manifest of one package version: its bundles (file name, size,
// SHA-256), its assets (address, bundle, kind, SHA-256 of the asset's bytes,
// tags), indexed by address and by tag, and what keeps a client from going
// back (a sequence that never decreases, an expiry). Parsed from bytes with a reason for every
// refusal; written back in the packer's canonical form. Immutable once built; safe to share between
// threads for reading. Format: docs/package-formats.md.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/assets/format/AddressIndex.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/format/Sha256.h"

namespace manna::assets {

class PublicKey;

enum class AssetKind : int32_t {
    Text = 0,           // "text": UTF-8 text (JSON, CSV, ...)
    Bytes = 1,          // "bytes": raw bytes (code modules, images, ...)
    SceneTemplate = 2,  // "scene": a scene-object template
    UiPackage = 3,      // "ui": a file of a UI package
    Font = 4,           // "font": a font file
};
// The member's name, or its decimal number when the value is no member.
std::string ToString(AssetKind kind);
// The manifest's word for a kind ("text", "bytes", "scene", "ui", "font").
std::string_view KindText(AssetKind kind);
std::optional<AssetKind> KindFromText(std::string_view text);
// Whether a manifest must carry the SHA-256 of assets of this kind.
bool KindNeedsHash(AssetKind kind);

// A patch that makes a bundle from an older one: a zstd frame compressed
// with the old bundle as its prefix (docs/package-formats.md).
struct PatchInfo {
    std::string from;    // SHA-256 of the old bundle (its whole file)
    std::string file;    // file name beside the manifest: "<sha256>.patch"
    int64_t size = 0;    // exact bytes of the patch file
    std::string sha256;  // 64 lowercase hex digits of the patch file
};

struct BundleInfo {
    static constexpr size_t kMaxPatches = 16;
    std::string name;    // logical name, for diagnostics
    std::string file;    // file name beside the manifest: "<sha256>.bundle"
    int64_t size = 0;    // exact bytes
    std::string sha256;  // 64 lowercase hex digits of the whole file
    // Patches from older versions of the bundle, each from another base.
    std::vector<PatchInfo> patches = {};

    // The patch from a base with this SHA-256; null when none.
    const PatchInfo* PatchFrom(std::string_view baseSha256) const;
};

struct AssetInfo {
    std::string address;  // also the asset's entry name in its bundle
    int32_t bundle = 0;   // index into Manifest::Bundles()
    AssetKind kind = AssetKind::Bytes;
    std::vector<std::string> tags;
    // SHA-256 of the asset's bytes (its bundle entry), which every load checks
    // on the bytes it read. Required for the kinds that go to native loaders
    // (bytes: code modules, metadata blobs, images; ui; font); text and scene
    // assets, read by the shell's own bounded readers, may go without, so a
    // package of many small data files neither doubles its manifest nor pays
    // a hash per load. None in editor simulation.
    std::optional<Sha256Digest> sha256 = std::nullopt;

    bool HasTag(std::string_view tag) const;
};

// The signed terms under which a client accepts a manifest: sequence numbers
// of one package never decrease from one published manifest to the next, a
// manifest is not trusted at or after its expiry, and a client takes it only
// when its device falls inside the rollout share (trust/RolloutBucket.h).
struct ManifestTerms {
    static constexpr int64_t kMaxSequence = int64_t{1} << 53;
    // Basis points: every device.
    static constexpr int32_t kFullRollout = 10000;
    int64_t sequence = 1;            // 1 to kMaxSequence
    int64_t expiresAt = 4102444800;  // seconds since 1970 UTC; 2100-01-01 by default
    // The share of devices that take the version, in basis points (0 to
    // kFullRollout); the manifest's "rolloutBasisPoints", absent when full.
    int32_t rolloutBasisPoints = kFullRollout;
};

// A parser of manifests whose buffers can be made ready ahead of a parse:
// the first parse of a long manifest faults its index of the document's
// structure in page by page, and Prepare does that beforehand (on a thread
// of its own while the signature is checked) on bytes of its own making, so
// nothing unverified is parsed any earlier. One thread at a time.
class ManifestParser {
public:
    ManifestParser();
    ~ManifestParser();
    ManifestParser(ManifestParser&&) noexcept;
    ManifestParser& operator=(ManifestParser&&) noexcept;

    // Readies the buffers for a manifest of `bytes` bytes. Throws
    // std::bad_alloc when they cannot be had.
    void Prepare(size_t bytes);

private:
    friend class Manifest;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class Manifest {
public:
    // 3 added the bundles' "patches" (and bundles of format 2, with
    // compressed entries); 2 added the asset hashes, "sequence" and
    // "expires", and is still read; 1 is refused.
    static constexpr int32_t kFormatVersion = 3;

    Manifest() = default;

    // Parses and checks manifest bytes. Throws PackageFormatError with the
    // reason ("malformed JSON: ...", "asset 7: address 'a/../b' has a '..'
    // segment", "asset 9: duplicate address 'x'", ...).
    static Manifest Parse(std::string_view bytes);

    // What a client does with a downloaded manifest: verifies the detached
    // signature over the exact bytes, parses, and checks that the manifest is
    // the expected package and version (either may be empty: not checked).
    // Throws PackageFormatError "Failed to load manifest '<file>': <reason>"
    // with file = ManifestFileName(expected...) or "manifest" when unknown.
    static Manifest LoadVerified(std::string_view bytes, std::string_view signature,
                                 const PublicKey& key, std::string_view expectedPackage,
                                 std::string_view expectedVersion);

    // LoadVerified in its two halves, which may run at once on two threads; a
    // manifest is used only once both have succeeded. Errors are LoadVerified's.
    // ParseExpected reads the bytes in place when `padding` readable bytes
    // follow them (kParsePadding or more), and copies them otherwise.
    static constexpr size_t kParsePadding = 64;
    static void CheckSignature(std::string_view bytes, std::string_view signature,
                               const PublicKey& key, std::string_view expectedPackage,
                               std::string_view expectedVersion);
    // `parser`, when given, is used instead of one made for this parse.
    static Manifest ParseExpected(std::string_view bytes, std::string_view expectedPackage,
                                  std::string_view expectedVersion, size_t padding = 0,
                                  ManifestParser* parser = nullptr);

    // Builds a manifest from parts, with the same checks as Parse.
    static Manifest Build(std::string package, std::string version, std::vector<BundleInfo> bundles,
                          std::vector<AssetInfo> assets, ManifestTerms terms = {});

    // The canonical bytes (docs/package-formats.md); Parse(Serialize()) gives
    // an equal manifest and the same bytes again.
    std::string Serialize() const;

    const std::string& PackageName() const { return package_; }
    const std::string& Version() const { return version_; }
    int64_t Sequence() const { return terms_.sequence; }
    int64_t ExpiresAt() const { return terms_.expiresAt; }
    int32_t RolloutBasisPoints() const { return terms_.rolloutBasisPoints; }
    const ManifestTerms& Terms() const { return terms_; }
    const std::vector<BundleInfo>& Bundles() const { return bundles_; }
    const std::vector<AssetInfo>& Assets() const { return assets_; }

    // Null when no asset has this address.
    const AssetInfo* FindAsset(std::string_view address) const;
    // The asset's index in Assets(); -1 when no asset has this address.
    int32_t FindAssetIndex(std::string_view address) const { return byAddress_.Find(address); }
    // The lookup behind FindAssetIndex, for callers that keep records by its
    // slots or hash an address once for several lookups.
    const AddressIndex& AddressLookup() const { return byAddress_; }
    // Assets carrying the tag, in manifest order (empty when none).
    std::vector<const AssetInfo*> AssetsWithTag(std::string_view tag) const;
    const BundleInfo& BundleOf(const AssetInfo& asset) const { return bundles_[asset.bundle]; }
    // Null when no bundle has this file name.
    const BundleInfo* FindBundleFile(std::string_view file) const;

private:
    // Fills the members; throws. Up to `threads` threads parse a long asset list.
    void ReadJson(std::string_view bytes, size_t padding, unsigned threads,
                  ManifestParser* parser = nullptr);
    void ReadJsonOnce(std::string_view bytes, size_t padding, unsigned threads,
                      ManifestParser* parser, bool& split);
    void Index();  // checks cross-references and fills the indexes; throws

    std::string package_;
    std::string version_;
    ManifestTerms terms_;
    std::vector<BundleInfo> bundles_;
    std::vector<AssetInfo> assets_;
    // Open addressing over indexes into a list, keyed by one string member of
    // its elements: no per-entry allocation, and a probe touches one array.
    // (The assets, many more and looked up on every load, have their own.)
    class NameIndex {
    public:
        template <typename Key>
        bool Build(size_t count, Key key, int32_t& duplicate);
        template <typename Key>
        int32_t Find(std::string_view name, Key key) const;

    private:
        struct Slot {
            uint32_t hash = 0;
            uint32_t indexPlusOne = 0;  // 0: empty
        };
        std::vector<Slot> slots_;
    };

    AddressIndex byAddress_;
    NameIndex byFile_;
    std::unordered_map<std::string, std::vector<int32_t>> byTag_;
};

}  // namespace manna::assets

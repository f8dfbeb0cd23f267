#include "platform/assets/format/BundlePatch.h"

#include <fmt/format.h>
#include <zstd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/format/Zstd.h"

namespace manna::assets {

namespace {

constexpr char kMagic[8] = {'M', 'A', 'N', 'N', 'A', 'P', 'C', 'H'};
constexpr uint32_t kPatchVersion = 1;
// magic, version, libzstd version, level, saved per mille, saved bytes, image size
constexpr size_t kHeaderSize = 8 + 4 + 4 + 4 + 4 + 8 + 8;

uint64_t Load(const char* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

void Store(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::string VersionText(uint32_t v) {
    return fmt::format("{}.{}.{}", v / 10000, v / 100 % 100, v % 100);
}

[[noreturn]] void Fail(const std::string& reason) {
    throw PackageFormatError(reason);
}

std::vector<BundleReader::Input> Entries(const BundleReader& reader) {
    std::vector<BundleReader::Input> out;
    out.reserve(reader.Entries().size());
    for (const auto& entry : reader.Entries())
        out.push_back({entry.name, reader.Read(entry)});
    return out;
}

}  // namespace

std::string RawBundleImage(std::string_view bundle, const std::string& displayName) {
    const auto reader =
        BundleReader::FromBytes(std::make_shared<const std::string>(bundle), displayName);
    uint64_t total = 0;
    for (const auto& entry : reader->Entries())
        total += entry.size + entry.name.size();
    if (total >= kMaxPatchImage)
        Fail(fmt::format("bundle {}: its raw image is too large to patch",
                         QuoteForMessage(displayName)));
    return BundleReader::Write(Entries(*reader));
}

std::string MakeBundlePatch(std::string_view oldBundle, std::string_view newBundle,
                            const BundleReader::WriteOptions& options, int patchLevel) {
    const std::string base = RawBundleImage(oldBundle, "old bundle");
    const std::string image = RawBundleImage(newBundle, "new bundle");
    std::string out(kMagic, sizeof kMagic);
    Store(out, kPatchVersion, 4);
    Store(out, ZSTD_versionNumber(), 4);
    Store(out, static_cast<uint32_t>(options.level), 4);
    Store(out, options.minSavedPerMille, 4);
    Store(out, options.minSavedBytes, 8);
    Store(out, image.size(), 8);
    out += zstd::MakePatch(base, image, patchLevel);
    return out;
}

std::string ApplyBundlePatch(std::string_view oldBundle, std::string_view patch,
                             const BundlePatchTarget& target) {
    if (patch.size() < kHeaderSize || std::memcmp(patch.data(), kMagic, sizeof kMagic) != 0)
        Fail("it is not a bundle patch (bad magic)");
    const auto version = static_cast<uint32_t>(Load(patch.data() + 8, 4));
    if (version != kPatchVersion)
        Fail(fmt::format("unsupported patch format version {}", version));
    const auto made = static_cast<uint32_t>(Load(patch.data() + 12, 4));
    if (made != ZSTD_versionNumber())
        Fail(fmt::format("the patch was made with libzstd {}, this client has {}",
                         VersionText(made), VersionText(ZSTD_versionNumber())));
    BundleReader::WriteOptions options;
    const auto level = static_cast<int32_t>(Load(patch.data() + 16, 4));
    if (level < 0 || level > ZSTD_maxCLevel())
        Fail(fmt::format("the patch names compression level {}", level));
    options.level = level;
    options.minSavedPerMille = static_cast<uint32_t>(Load(patch.data() + 20, 4));
    options.minSavedBytes = Load(patch.data() + 24, 8);
    const uint64_t imageSize = Load(patch.data() + 32, 8);
    // The image holds every entry raw, the target some of them compressed:
    // it is at most what the target's frames can decode to.
    if (imageSize >= kMaxPatchImage || imageSize > zstd::MaxDecodedSize(target.size))
        Fail(fmt::format("the patch declares a {}-byte image for a {}-byte bundle", imageSize,
                         target.size));
    const std::string base = RawBundleImage(oldBundle, "the old bundle");
    std::string image(imageSize, '\0');
    if (auto bad = zstd::ApplyPatch(base, patch.substr(kHeaderSize), image.data(), image.size()))
        Fail(*bad);
    const auto reader = BundleReader::FromBytes(
        std::make_shared<const std::string>(std::move(image)), target.displayName);
    std::string bundle = BundleReader::Write(Entries(*reader), options);
    if (bundle.size() != target.size || Sha256::HexOf(bundle) != target.sha256)
        Fail(
            fmt::format("the result does not match the bundle's size and SHA-256 ({} bytes, "
                        "{} expected)",
                        bundle.size(), target.size));
    return bundle;
}

}  // namespace manna::assets

#include "platform/assets/format/Manifest.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/assets/format/Sha256.h"
#include "platform/assets/trust/Signature.h"

namespace manna::assets {

namespace {

constexpr std::string_view kKindTexts[] = {"text", "bytes", "scene", "ui", "font"};

// Up to this many threads parse a long manifest's lists.
constexpr unsigned kParseThreads = 4;

}  // namespace

std::string ToString(AssetKind kind) {
    switch (kind) {
        case AssetKind::Text:
            return "Text";
        case AssetKind::Bytes:
            return "Bytes";
        case AssetKind::SceneTemplate:
            return "SceneTemplate";
        case AssetKind::UiPackage:
            return "UiPackage";
        case AssetKind::Font:
            return "Font";
    }
    return std::to_string(static_cast<int32_t>(kind));
}

std::string_view KindText(AssetKind kind) {
    const auto i = static_cast<int32_t>(kind);
    return i >= 0 && i < static_cast<int32_t>(std::size(kKindTexts)) ? kKindTexts[i]
                                                                     : std::string_view();
}

std::optional<AssetKind> KindFromText(std::string_view text) {
    for (size_t i = 0; i < std::size(kKindTexts); ++i)
        if (kKindTexts[i] == text)
            return static_cast<AssetKind>(i);
    return std::nullopt;
}

bool KindNeedsHash(AssetKind kind) {
    return kind != AssetKind::Text && kind != AssetKind::SceneTemplate;
}

bool AssetInfo::HasTag(std::string_view tag) const {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

Manifest Manifest::Parse(std::string_view bytes) {
    Manifest m;
    m.ReadJson(bytes, 0, 1);
    // The JSON copy and the parser's buffers are gone by now, so indexing
    // does not add to the parse's peak memory.
    m.Index();
    return m;
}

Manifest Manifest::Build(std::string package, std::string version, std::vector<BundleInfo> bundles,
                         std::vector<AssetInfo> assets, ManifestTerms terms) {
    Manifest m;
    m.package_ = std::move(package);
    m.version_ = std::move(version);
    m.terms_ = terms;
    m.bundles_ = std::move(bundles);
    m.assets_ = std::move(assets);
    m.Index();
    return m;
}

namespace {

std::string ManifestFileFor(std::string_view package, std::string_view version) {
    return package.empty() || version.empty() ? std::string("manifest")
                                              : ManifestFileName(package, version);
}

[[noreturn]] void FailLoad(std::string_view package, std::string_view version,
                           std::string_view reason) {
    throw PackageFormatError(
        fmt::format("Failed to load manifest '{}': {}", ManifestFileFor(package, version), reason));
}

}  // namespace

void Manifest::CheckSignature(std::string_view bytes, std::string_view signature,
                              const PublicKey& key, std::string_view expectedPackage,
                              std::string_view expectedVersion) {
    if (signature.size() != kSignatureSize)
        FailLoad(expectedPackage, expectedVersion,
                 fmt::format("signature is {} bytes, not {}", signature.size(), kSignatureSize));
    if (!key.Verify(bytes, signature))
        FailLoad(expectedPackage, expectedVersion, "signature does not match");
}

Manifest Manifest::ParseExpected(std::string_view bytes, std::string_view expectedPackage,
                                 std::string_view expectedVersion, size_t padding,
                                 ManifestParser* parser) {
    Manifest m;
    try {
        m.ReadJson(bytes, padding, kParseThreads, parser);
        m.Index();
    } catch (const PackageFormatError& e) {
        FailLoad(expectedPackage, expectedVersion, e.what());
    }
    if ((!expectedPackage.empty() && m.package_ != expectedPackage) ||
        (!expectedVersion.empty() && m.version_ != expectedVersion))
        FailLoad(expectedPackage, expectedVersion,
                 fmt::format("manifest is for package {} version {}", QuoteForMessage(m.package_),
                             QuoteForMessage(m.version_)));
    return m;
}

Manifest Manifest::LoadVerified(std::string_view bytes, std::string_view signature,
                                const PublicKey& key, std::string_view expectedPackage,
                                std::string_view expectedVersion) {
    // The signature first: unverified bytes are not even parsed here.
    CheckSignature(bytes, signature, key, expectedPackage, expectedVersion);
    return ParseExpected(bytes, expectedPackage, expectedVersion);
}

}  // namespace manna::assets

#include "platform/assets/trust/TrustedManifest.h"

#include <fmt/format.h>

#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/trust/RolloutBucket.h"
#include "platform/assets/trust/Signature.h"

namespace manna::assets {

namespace {

std::string ManifestFileFor(std::string_view package, std::string_view version) {
    return package.empty() || version.empty() ? std::string("manifest")
                                              : ManifestFileName(package, version);
}

ManifestAdmission Refuse(ManifestRefusalReason reason, const ManifestEvidence& e,
                         std::string_view why) {
    ManifestAdmission out;
    out.refusal = ManifestRefusal{reason, fmt::format("Failed to load manifest '{}': {}",
                                                      ManifestFileFor(e.package, e.version), why)};
    return out;
}

// A thread readying the parser's buffers for a long manifest while the
// signature is checked (nothing when the manifest is short or no thread is to
// be had); joined before the parse.
std::jthread ReadyParser(ManifestParser* parser, size_t bytes) {
    constexpr size_t kLong = size_t{1} << 20;
    if (!parser || bytes < kLong)
        return {};
    try {
        return std::jthread([parser, bytes] {
            try {
                parser->Prepare(bytes);
            } catch (const std::bad_alloc&) {
                // The parse allocates for itself.
            }
        });
    } catch (const std::system_error&) {
        return {};
    }
}

}  // namespace

ManifestAdmission TrustedManifest::Admit(const ManifestEvidence& e, const PublicKey& key) {
    // 1. The signature over the very bytes, before anything reads them.
    {
        const std::jthread ready = ReadyParser(e.parser, e.bytes.size());
        if (e.signature.size() != kSignatureSize)
            return Refuse(
                ManifestRefusalReason::Signature, e,
                fmt::format("signature is {} bytes, not {}", e.signature.size(), kSignatureSize));
        if (!key.Verify(e.bytes, e.signature))
            return Refuse(ManifestRefusalReason::Signature, e, "signature does not match");
    }
    // 2. The parse, of the package and version asked for.
    std::shared_ptr<const Manifest> parsed;
    try {
        parsed = std::make_shared<const Manifest>(
            Manifest::ParseExpected(e.bytes, e.package, e.version, e.padding, e.parser));
    } catch (const PackageFormatError& error) {
        ManifestAdmission out;
        out.refusal = ManifestRefusal{ManifestRefusalReason::Content, error.what()};
        return out;
    }
    if (e.rollback == RollbackPolicy::Unchecked) {
        ManifestAdmission out;
        out.manifest = TrustedManifest(std::move(parsed));
        return out;
    }
    // 3. Expiry and sequence, against the highest accepted here or in use.
    std::optional<AcceptedSequence> accepted = e.active;
    try {
        if (e.sequences)
            accepted = HigherAccepted(accepted, e.sequences->Load());
    } catch (const std::exception& error) {
        ManifestAdmission out;
        out.refusal = ManifestRefusal{ManifestRefusalReason::Store, error.what()};
        return out;
    }
    if (auto why = RollbackRefusal(*parsed, accepted, e.now)) {
        const bool expired = e.now >= parsed->ExpiresAt();
        ManifestAdmission out = Refuse(
            expired ? ManifestRefusalReason::Expired : ManifestRefusalReason::Rollback, e, *why);
        if (expired)
            out.refusal->expiredAt = parsed->ExpiresAt();
        return out;
    }
    // 3b. The rollout share, read from the verified bytes only; a device left
    // out keeps what it has, so nothing below is done.
    const bool acceptedAlready = accepted && accepted->version == parsed->Version() &&
                                 accepted->sequence == parsed->Sequence();
    if (!e.installId.empty() && e.active && !acceptedAlready && !InRollout(*parsed, e.installId)) {
        ManifestAdmission out =
            Refuse(ManifestRefusalReason::OutsideRollout, e,
                   "its rollout share " + RolloutShareText(parsed->RolloutBasisPoints()) +
                       " leaves this device out");
        out.refusal->rolloutBasisPoints = parsed->RolloutBasisPoints();
        return out;
    }
    // 4. Raised before the manifest is used, so nothing older is accepted
    // once this one may have been.
    try {
        if (e.sequences && (!accepted || accepted->sequence < parsed->Sequence()))
            e.sequences->Save(AcceptedFrom(*parsed));
    } catch (const std::exception& error) {
        ManifestAdmission out;
        out.refusal = ManifestRefusal{ManifestRefusalReason::Store, error.what()};
        return out;
    }
    ManifestAdmission out;
    out.manifest = TrustedManifest(std::move(parsed));
    return out;
}

}  // namespace manna::assets

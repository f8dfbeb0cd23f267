#pragma once
// The one gate through which manifest bytes become a manifest the shell may
// use, whether they were fetched, read back from the cache or shipped with the
// app: the detached signature over the very bytes first (nothing unverified
// reaches the parser), then the parse and the expected package and version,
// then, under RollbackPolicy::Checked, the expiry against the time passed in,
// the sequence against the highest one accepted and the signed rollout share
// against the device's install id; the sequence is then raised in the store.
// No other code makes a TrustedManifest. Any thread; a store is used by one
// admission at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/assets/format/AssetError.h"
#include "platform/assets/format/Manifest.h"
#include "platform/assets/trust/RollbackGuard.h"

namespace manna::assets {

class PublicKey;

enum class RollbackPolicy {
    Checked,    // a downloaded or cached manifest: expiry and sequence checked
    Unchecked,  // the built-in package, which ships inside the app itself
};

enum class ManifestRefusalReason {
    Signature,  // the signature is missing, malformed or does not match
    Content,    // verified bytes that do not parse, or another package or version
    Expired,    // at or after its expiry
    Rollback,   // below the accepted sequence, or the same one for another version
    Store,      // the raised sequence cannot be kept
    // The signed rollout share leaves this device out: it keeps its active
    // version (nothing is stored, the sequence is not raised).
    OutsideRollout,
};

struct ManifestRefusal {
    ManifestRefusalReason reason = ManifestRefusalReason::Signature;
    // "Failed to load manifest '<file>': <why>"; Store: the store's own error.
    std::string message;
    int64_t expiredAt = 0;           // Expired: the manifest's expiry
    int32_t rolloutBasisPoints = 0;  // OutsideRollout: the manifest's share
};

// What an admission reads and checks.
struct ManifestEvidence {
    std::string_view bytes = {};
    std::string_view signature = {};
    std::string_view package = {};  // expected
    std::string_view version = {};  // expected
    int64_t now = 0;                // seconds since 1970 UTC, from the engine's clock
    RollbackPolicy rollback = RollbackPolicy::Checked;
    // The accepted sequences; none: nothing is kept (no cache).
    const AcceptedSequenceStore* sequences = nullptr;
    // A manifest the client uses already, which bounds what may follow it
    // even without a store.
    std::optional<AcceptedSequence> active = std::nullopt;
    // Speed only: `padding` readable bytes after `bytes` let the parse read
    // them in place (Manifest::kParsePadding); a parser given is readied on a
    // thread of its own while the signature is checked.
    size_t padding = 0;
    ManifestParser* parser = nullptr;
    // The device's install id (trust/RolloutBucket.h): under Checked, a
    // manifest whose signed share leaves this device out is refused
    // (OutsideRollout), after the expiry and sequence checks and before the
    // sequence is raised, unless the device has no active version (nothing
    // else to play) or accepted this very sequence already (its active version
    // would be refused as going back). Empty: every share is taken.
    std::string_view installId = {};
};

// An admitted manifest, or why not.
struct ManifestAdmission;

class TrustedManifest {
public:
    TrustedManifest() = default;  // none

    static ManifestAdmission Admit(const ManifestEvidence& evidence, const PublicKey& key);

    explicit operator bool() const { return manifest_ != nullptr; }
    const Manifest& operator*() const { return *manifest_; }
    const Manifest* operator->() const { return manifest_.get(); }
    const Manifest* get() const { return manifest_.get(); }
    const std::shared_ptr<const Manifest>& shared() const { return manifest_; }
    operator std::shared_ptr<const Manifest>() const { return manifest_; }

private:
    explicit TrustedManifest(std::shared_ptr<const Manifest> manifest)
        : manifest_(std::move(manifest)) {}
    std::shared_ptr<const Manifest> manifest_;
};

// A refusal thrown by callers whose own callers expect an exception.
class ManifestRefused : public AssetError {
public:
    explicit ManifestRefused(ManifestRefusal refusal)
        : AssetError(refusal.message), refusal_(std::move(refusal)) {}
    const ManifestRefusal& refusal() const { return refusal_; }

private:
    ManifestRefusal refusal_;
};

struct ManifestAdmission {
    TrustedManifest manifest;  // none when refused
    std::optional<ManifestRefusal> refusal;
    explicit operator bool() const { return static_cast<bool>(manifest); }
};

}  // namespace manna::assets

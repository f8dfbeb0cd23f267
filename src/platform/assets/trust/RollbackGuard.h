#pragma once
// What keeps a client from going back: a manifest becomes active only while it
// has not expired and its sequence is not below the highest one accepted for
// the package (the same sequence only for the same version). Freezing a
// client on an old manifest is bounded by the expiry; replaying an old one is
// refused by the sequence. A publisher who wants to go back publishes the old
// content under a new sequence.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/assets/format/Manifest.h"

namespace manna::assets {

// The highest manifest sequence a client has accepted for the package, with
// the version it was accepted for; a manifest with a lower sequence, or the
// same sequence for another version, is refused (rollback protection).
struct AcceptedSequence {
    int64_t sequence = 0;
    std::string version;
};

// Where a device keeps the accepted sequence of a package (the cache).
class AcceptedSequenceStore {
public:
    virtual ~AcceptedSequenceStore() = default;
    // None when nothing usable was accepted yet.
    virtual std::optional<AcceptedSequence> Load() const = 0;
    // Throws (an AssetError) when it cannot be kept.
    virtual void Save(const AcceptedSequence& accepted) const = 0;
};

// Why manifest may not become active ("its sequence 1 is below sequence 2,
// accepted for version '2.0.0'"), or nothing. now: seconds since 1970 UTC.
std::optional<std::string> RollbackRefusal(const Manifest& manifest,
                                           const std::optional<AcceptedSequence>& accepted,
                                           int64_t now);

// The higher of two accepted sequences (either may be none).
std::optional<AcceptedSequence> HigherAccepted(std::optional<AcceptedSequence> a,
                                               std::optional<AcceptedSequence> b);

// The accepted sequence a manifest stands for.
AcceptedSequence AcceptedFrom(const Manifest& manifest);

}  // namespace manna::assets

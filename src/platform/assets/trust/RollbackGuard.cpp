#include "platform/assets/trust/RollbackGuard.h"

#include <fmt/format.h>

#include "platform/assets/format/UtcTime.h"

namespace manna::assets {

std::optional<std::string> RollbackRefusal(const Manifest& manifest,
                                           const std::optional<AcceptedSequence>& accepted,
                                           int64_t now) {
    if (now >= manifest.ExpiresAt())
        return fmt::format("it expired at {}", FormatUtcTime(manifest.ExpiresAt()));
    if (!accepted)
        return std::nullopt;
    if (manifest.Sequence() < accepted->sequence)
        return fmt::format(
            "its sequence {} is below sequence {}, accepted for version '{}': "
            "going back is refused",
            manifest.Sequence(), accepted->sequence, accepted->version);
    if (manifest.Sequence() == accepted->sequence && manifest.Version() != accepted->version)
        return fmt::format("its sequence {} was accepted for version '{}' already",
                           manifest.Sequence(), accepted->version);
    return std::nullopt;
}

std::optional<AcceptedSequence> HigherAccepted(std::optional<AcceptedSequence> a,
                                               std::optional<AcceptedSequence> b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return b->sequence > a->sequence ? b : a;
}

AcceptedSequence AcceptedFrom(const Manifest& manifest) {
    return {manifest.Sequence(), manifest.Version()};
}

}  // namespace manna::assets

#pragma once
// A host-mode package's cache and the manifest its active record names, read
// and admitted again at start-up through the trust gate (TrustedManifest:
// signature, parse, then the rollback checks against the highest sequence the
// cache has accepted). The leftovers of bundles/ are
// removed on a thread of its own meanwhile, before the cache is handed on. A manifest whose bytes
// fail is removed with its signature, so the boot fetches it anew and the next boot does not try it
// again. Worker thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/assets/cache/Cache.h"
#include "platform/assets/cache/LaunchRecovery.h"
#include "platform/assets/format/Manifest.h"
#include "platform/assets/trust/TrustedManifest.h"

namespace manna::assets {

class PublicKey;

struct CachedPackage {
    std::optional<Cache> cache;  // none: it cannot be opened, and error says why
    std::string error;
    // None when nothing was saved, or when the saved version is not usable:
    // warning then says why.
    TrustedManifest manifest;
    std::string warning;
    // The launch bookkeeping's decision, taken before the manifest was read
    // (it may have made the last good version active again).
    LaunchRecovery recovery;
    // The manifest expired (when, in words): it is still the one played, as
    // content accepted while it was valid; only updating is guarded by it.
    std::string expired;

    // now: seconds since 1970 UTC (the engine's clock), for the expiry.
    static CachedPackage Open(const std::filesystem::path& folder, const std::string& package,
                              const PublicKey& key, int64_t now, int32_t maxFailedLaunches = 2,
                              const std::filesystem::path& builtinFolder = {});
};

}  // namespace manna::assets

#pragma once
// What a host-mode start does with the launch bookkeeping (LaunchLog.h)
// before the cached manifest is read: an attempt the last process left open
// counts as bad; when the active version is marked failed, the last version
// that ended a launch well becomes the active one again (its manifest and
// bundles are still in the cache: clean-up keeps them). A native crash
// report the last process left (NativeCrash) is taken along, to be sent.
// Worker thread, with the cache open.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/assets/cache/Cache.h"
#include "platform/assets/cache/LaunchLog.h"

namespace manna::assets {

class PublicKey;

// The version the application ships (a built-in package folder holding
// <package>.version beside its manifest and bundles), the fallback when no
// version ended a launch well: it is verified and copied into the cache, and
// counts as the last good one from then on.
struct ShippedPackage {
    std::filesystem::path folder;  // empty: the application ships none
    const PublicKey* key = nullptr;
    int64_t now = 0;  // seconds since 1970 UTC
};

struct LaunchRecovery {
    // The record was damaged and started anew: a warning.
    std::string damage;
    // The last process left its attempt open: it counted as bad.
    std::optional<LaunchVersion> died;
    // The active version is marked failed (now or before)...
    std::optional<LaunchVersion> failed;
    int32_t attempts = 0;
    std::string cause;
    // ...and this one, which ended a launch well, is active instead; none:
    // there is no version to fall back to.
    std::optional<LaunchVersion> fallback;
    // A version that may be played below the highest sequence accepted: the
    // device's own last good version, played because a newer one failed.
    std::string allowedBelowSequence;  // a manifest id
    // The report a native crash of the last launch left, to be sent.
    std::string nativeReport;
    // The bookkeeping could not be written: a warning.
    std::string writeError;

    // The file a native crash report is written to in the cache folder.
    static constexpr const char* kNativeReportFile = "native-crash";

    using Builtin = ShippedPackage;
    bool fromBuiltin = false;  // the fallback is the built-in package

    static LaunchRecovery Decide(const Cache& cache, const std::string& package,
                                 int32_t maxFailedLaunches, const Builtin& builtin = {});
};

// The manifest id (LaunchVersion::manifestId) of a cached version, from its
// signature file; empty when there is none.
std::string CachedManifestId(const Cache& cache, const std::string& package,
                             const std::string& version);

}  // namespace manna::assets

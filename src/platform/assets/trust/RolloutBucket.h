#pragma once
// Which devices take a version in a staged rollout. A device's bucket for a
// version is a number from 0 to 9999 derived from its install id (random,
// made once and kept in the shell's key-value store) hashed with the package
// and version; it takes the version when the bucket lies below the
// manifest's signed share in basis points. A device inside stays inside as
// the share rises, and each version draws its own devices.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/assets/format/Manifest.h"

namespace manna::assets {

// The key-value store's key for the install id.
constexpr const char* kInstallIdKey = "manna.installId";

// 32 lowercase hex digits of the system's randomness.
std::string NewInstallId();
// What a kept install id must look like (anything else is made anew).
bool IsInstallId(std::string_view text);

// 0 to kFullRollout - 1.
int32_t RolloutBucket(std::string_view installId, std::string_view package,
                      std::string_view version);

// "10%", "12.5%", "0.25%": a share in basis points as text.
std::string RolloutShareText(int32_t basisPoints);

// Whether the device with this install id takes the manifest's version.
bool InRollout(const Manifest& manifest, std::string_view installId);

}  // namespace manna::assets

#pragma once
// The "resource" settings of an offline boot over the sample package that the
// build packs, verified with the build's sample key: a boot that goes well
// without a server (InitPackage, then InitResources' one-second wait). Needs
// manna_assets.

#include <nlohmann/json.hpp>

#include "platform/assets/trust/Signature.h"

namespace manna::testing {

inline nlohmann::json OfflineSampleResources() {
    const std::string content = std::string(MANNA_BINARY_DIR) + "/content";
    return {
        {"playMode", 1},
        {"builtinPackageFolder", content + "/packages"},
        {"publicKey", assets::PublicKey::FromFile(content + "/keys/package-signing.pub").Hex()}};
}

}  // namespace manna::testing

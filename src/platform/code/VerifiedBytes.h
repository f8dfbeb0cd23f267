#pragma once
// Bytes the code loader and the metadata loader accept: the SHA-256 of this
// very buffer was checked against a manifest that passed the asset layer's
// trust gate (or, in editor simulation, they are the authored content
// folder's own file). Only that check makes one (assets::AssetCheck, the
// friend); there is no flag to set. It holds no copy: the asset that owns
// the buffer outlives it. Immutable; any thread.

#include <cstdint>
#include <span>
#include <string>

namespace manna::assets {
class AssetCheck;
}

namespace manna::code {

class VerifiedBytes {
public:
    // The asset name, for messages ("GameLogic.dll").
    const std::string& name() const { return name_; }
    std::span<const uint8_t> bytes() const { return bytes_; }

private:
    friend class assets::AssetCheck;
    VerifiedBytes(std::string name, std::span<const uint8_t> bytes)
        : name_(std::move(name)), bytes_(bytes) {}

    std::string name_;
    std::span<const uint8_t> bytes_;
};

}  // namespace manna::code

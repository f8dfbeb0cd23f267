// The public key text of the settings (hex or PEM) on arbitrary bytes: it
// yields a key whose hex and PEM forms read back as the same key, or
// PackageFormatError; a key never accepts a signature it did not make.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/assets/trust/Signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using manna::assets::PublicKey;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const PublicKey key = PublicKey::Parse(text);
        const std::string hex = key.Hex();
        if (PublicKey::Parse(hex).Hex() != hex || PublicKey::Parse(key.Pem()).Hex() != hex)
            std::abort();
        const std::string signature(manna::assets::kSignatureSize, '\0');
        if (key.Verify(text, signature))
            std::abort();
    } catch (const manna::assets::PackageFormatError&) {
    }
    return 0;
}

#include "platform/assets/trust/RolloutBucket.h"

#include <random>

#include "platform/assets/format/Sha256.h"

namespace manna::assets {

std::string NewInstallId() {
    std::random_device random;  // the kernel's randomness
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        const uint32_t word = random();
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<char>((word >> (8 * b)) & 0xff));
    }
    return ToHex(bytes.data(), bytes.size());
}

bool IsInstallId(std::string_view text) {
    if (text.size() != 32)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

int32_t RolloutBucket(std::string_view installId, std::string_view package,
                      std::string_view version) {
    // Lengths first, so that no two (id, package, version) give one input.
    std::string input = "manna-rollout";
    for (const auto part : {installId, package, version}) {
        input += '\n';
        input += std::to_string(part.size());
        input += ':';
        input += part;
    }
    const Sha256Digest digest = Sha256::Of(input);
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | digest[static_cast<size_t>(i)];
    // 2^64 mod 10000 leaves a bias below 10^-15: none worth a rejection loop.
    return static_cast<int32_t>(value % static_cast<uint64_t>(ManifestTerms::kFullRollout));
}

std::string RolloutShareText(int32_t basisPoints) {
    std::string text = std::to_string(basisPoints / 100);
    if (const int32_t rest = basisPoints % 100; rest != 0) {
        text += '.';
        text += static_cast<char>('0' + rest / 10);
        if (rest % 10 != 0)
            text += static_cast<char>('0' + rest % 10);
    }
    return text + "%";
}

bool InRollout(const Manifest& manifest, std::string_view installId) {
    const int32_t share = manifest.RolloutBasisPoints();
    if (share >= ManifestTerms::kFullRollout)
        return true;
    return RolloutBucket(installId, manifest.PackageName(), manifest.Version()) < share;
}

}  // namespace manna::assets

#pragma once
// SHA-256 over OpenSSL's EVP digests, fed in pieces (a download hashes each
// chunk as it arrives). One object per stream; not shared between threads.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace manna::assets {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void Update(const void* data, size_t size);
    void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
    // Ends the stream; the object starts a new one afterwards.
    Sha256Digest Final();
    std::string FinalHex();

    static Sha256Digest Of(std::string_view bytes);
    static std::string HexOf(std::string_view bytes);
    // Hashes a whole file; throws std::runtime_error naming the file when it
    // cannot be read.
    static std::string HexOfFile(const std::filesystem::path& file);

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

// Lowercase hex of bytes, and its inverse (nothing for odd length or non-hex).
std::string ToHex(const void* data, size_t size);
std::optional<std::string> FromHex(std::string_view hex);
// The digest written as 64 lowercase hex digits; nothing for any other text.
std::optional<Sha256Digest> DigestFromHex(std::string_view hex);
// 64 lowercase hex digits.
bool IsSha256Hex(std::string_view text);

}  // namespace manna::assets

#include "platform/assets/format/Sha256.h"
#include "platform/assets/format/AssetError.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace manna::assets {

struct Sha256::Ctx {
    EVP_MD_CTX* md = nullptr;
    ~Ctx() { EVP_MD_CTX_free(md); }
};

namespace {

// OpenSSL starts at its first use, on whichever thread (a worker checking a
// manifest, the one opening libcurl), often after the worker pool exists. Its
// exit-time clean-up would then run before the pool's threads end and leave
// their per-thread state behind; it is turned off here, before any use (only
// the decision is made now: the costly start still waits for the first use).
// What OpenSSL holds at exit stays reachable from its own globals.
[[maybe_unused]] const bool g_openSslWithoutAtExit =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

void Begin(EVP_MD_CTX* md) {
    if (EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1)
        throw AssetError("SHA-256 is not available");
}
}  // namespace

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {
    ctx_->md = EVP_MD_CTX_new();
    if (!ctx_->md)
        throw std::bad_alloc();
    Begin(ctx_->md);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(const void* data, size_t size) {
    if (size > 0)
        EVP_DigestUpdate(ctx_->md, data, size);
}

Sha256Digest Sha256::Final() {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_->md, digest.data(), &length);
    Begin(ctx_->md);
    return digest;
}

std::string Sha256::FinalHex() {
    const auto digest = Final();
    return ToHex(digest.data(), digest.size());
}

Sha256Digest Sha256::Of(std::string_view bytes) {
    // One call, no context kept: loads hash every asset they serve.
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw AssetError("SHA-256 is not available");
    return digest;
}

std::string Sha256::HexOf(std::string_view bytes) {
    const auto digest = Of(bytes);
    return ToHex(digest.data(), digest.size());
}

std::string Sha256::HexOfFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw AssetError("cannot open '" + file.string() + "': " + std::strerror(errno));
    Sha256 h;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            throw AssetError("cannot read '" + file.string() + "': " + std::strerror(error));
        }
        h.Update(buffer.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    return h.FinalHex();
}

std::string ToHex(const void* data, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<std::string> FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string out(hex.size() / 2, '\0');
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out[i] = static_cast<char>(hi * 16 + lo);
    }
    return out;
}

namespace {
// The value of each lowercase hex digit, 0x10 for any other byte: a
// manifest's every asset hash goes through here at each start.
constexpr std::array<uint8_t, 256> kLowerHex = [] {
    std::array<uint8_t, 256> table{};
    table.fill(0x10);
    for (int c = '0'; c <= '9'; ++c)
        table[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        table[c] = static_cast<uint8_t>(c - 'a' + 10);
    return table;
}();
}  // namespace

std::optional<Sha256Digest> DigestFromHex(std::string_view hex) {
    if (hex.size() != 64)
        return std::nullopt;
    Sha256Digest out;
    uint8_t bad = 0;  // lowercase only: one text per digest
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t hi = kLowerHex[static_cast<uint8_t>(hex[2 * i])];
        const uint8_t lo = kLowerHex[static_cast<uint8_t>(hex[2 * i + 1])];
        bad |= hi | lo;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    if (bad & 0x10)
        return std::nullopt;
    return out;
}

bool IsSha256Hex(std::string_view text) {
    if (text.size() != 64)
        return false;
    // No early exit: every bundle of a manifest is checked, and almost all pass.
    bool hex = true;
    for (char c : text)
        hex &= (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    return hex;
}

}  // namespace manna::assets

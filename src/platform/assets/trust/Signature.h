#pragma once
// Ed25519 signing keys and detached signatures over OpenSSL's EVP interface.
// Private keys live in PEM files (PKCS#8); public keys are read from PEM or
// from the 64-hex-digit text the settings hold. Keys are immutable once made
// and safe to share between threads. Failures throw PackageFormatError with
// the reason ("public key is neither 64 hex digits nor a PEM public key").

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/assets/format/PackageVersion.h"

namespace manna::assets {

constexpr size_t kSignatureSize = 64;

class PublicKey {
public:
    // Hex text (surrounding blanks ignored) or a PEM "PUBLIC KEY" block, also
    // one pasted into a single line.
    static PublicKey Parse(std::string_view text);
    // The forms Parse and FromFile accept, for error messages.
    static constexpr const char* kAcceptedForms =
        "the 64 hex digits `manna keygen` prints, or the PEM text of its .pub file";
    static PublicKey FromFile(const std::filesystem::path& file);

    // True only for a kSignatureSize-byte signature of exactly these bytes.
    bool Verify(std::string_view message, std::string_view signature) const;

    // 64 lowercase hex digits: the settings text.
    std::string Hex() const;
    std::string Pem() const;

    struct Key;

private:
    explicit PublicKey(std::shared_ptr<Key> key) : key_(std::move(key)) {}
    std::shared_ptr<Key> key_;
    friend class PrivateKey;
};

class PrivateKey {
public:
    static PrivateKey Generate();
    static PrivateKey ParsePem(std::string_view pem);
    static PrivateKey FromFile(const std::filesystem::path& file);

    // The kSignatureSize-byte signature of the bytes (deterministic).
    std::string Sign(std::string_view message) const;
    PublicKey Public() const;
    std::string Pem() const;

private:
    explicit PrivateKey(std::shared_ptr<PublicKey::Key> key) : key_(std::move(key)) {}
    std::shared_ptr<PublicKey::Key> key_;
};

}  // namespace manna::assets

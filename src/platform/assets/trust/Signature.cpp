#include "platform/assets/trust/Signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/assets/format/Sha256.h"

namespace manna::assets {

namespace {
constexpr size_t kRawKeySize = 32;
}  // namespace

// A key read from hex keeps its bytes and makes OpenSSL's key at its first
// use: a verifier made at start-up does not pay for OpenSSL's own start (its
// configuration, its providers) before the first frame.
struct PublicKey::Key {
    EVP_PKEY* pkey = nullptr;
    std::optional<std::array<unsigned char, kRawKeySize>> raw;
    std::once_flag made;
    ~Key() { EVP_PKEY_free(pkey); }

    // Null only when OpenSSL cannot make the key. Any thread.
    EVP_PKEY* Get() {
        if (raw)
            std::call_once(made, [this] {
                pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw->data(),
                                                   raw->size());
            });
        return pkey;
    }
};

namespace {

using Key = PublicKey::Key;

std::shared_ptr<Key> Wrap(EVP_PKEY* pkey, const char* failure) {
    if (!pkey)
        throw PackageFormatError(failure);
    auto key = std::make_shared<Key>();
    key->pkey = pkey;
    if (EVP_PKEY_get_id(pkey) != EVP_PKEY_ED25519)
        throw PackageFormatError("key is not an Ed25519 key");
    return key;
}

std::string ReadFile(const std::filesystem::path& file, const char* what) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw PackageFormatError(std::string("cannot read ") + what + " file '" + file.string() +
                                 "'");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string WritePem(EVP_PKEY* pkey, bool isPrivate) {
    BIO* bio = BIO_new(BIO_s_mem());
    const int ok = isPrivate
                       ? PEM_write_bio_PrivateKey(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr)
                       : PEM_write_bio_PUBKEY(bio, pkey);
    std::string out;
    if (ok == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        out.assign(data, static_cast<size_t>(size));
    }
    BIO_free(bio);
    if (out.empty())
        throw PackageFormatError("cannot encode key as PEM");
    return out;
}

template <typename Reader>
EVP_PKEY* ReadPem(std::string_view pem, Reader reader) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* pkey = reader(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return pkey;
}

constexpr std::string_view kPemBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kPemEnd = "-----END PUBLIC KEY-----";

// The PEM block with its base64 rewrapped at 64 columns, so that a block
// pasted into one settings line (line ends turned into blanks, or lost) reads
// like the .pub file; nothing when the text holds no whole block.
std::optional<std::string> CanonicalPublicPem(std::string_view text) {
    const size_t begin = text.find(kPemBegin);
    if (begin == std::string_view::npos)
        return std::nullopt;
    const size_t bodyStart = begin + kPemBegin.size();
    const size_t end = text.find(kPemEnd, bodyStart);
    if (end == std::string_view::npos)
        return std::nullopt;
    std::string body;
    for (char c : text.substr(bodyStart, end - bodyStart))
        if (!std::isspace(static_cast<unsigned char>(c)))
            body += c;
    std::string pem(kPemBegin);
    pem += '\n';
    for (size_t i = 0; i < body.size(); i += 64)
        pem += body.substr(i, 64) + '\n';
    pem += kPemEnd;
    pem += '\n';
    return pem;
}

}  // namespace

PublicKey PublicKey::Parse(std::string_view text) {
    text = Trim(text);
    if (text.size() == 2 * kRawKeySize) {
        if (const auto raw = FromHex(text)) {
            auto key = std::make_shared<Key>();
            key->raw.emplace();
            std::copy(raw->begin(), raw->end(), key->raw->begin());
            return PublicKey(std::move(key));
        }
    }
    if (const auto pem = CanonicalPublicPem(text)) {
        return PublicKey(Wrap(ReadPem(*pem, PEM_read_bio_PUBKEY),
                              "public key PEM cannot be read (not an Ed25519 public key?)"));
    }
    throw PackageFormatError("public key is neither 64 hex digits nor a PEM public key");
}

PublicKey PublicKey::FromFile(const std::filesystem::path& file) {
    return Parse(ReadFile(file, "public key"));
}

bool PublicKey::Verify(std::string_view message, std::string_view signature) const {
    if (signature.size() != kSignatureSize)
        return false;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    if (!md)
        return false;
    EVP_PKEY* pkey = key_->Get();
    bool ok = pkey && EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, pkey) == 1 &&
              EVP_DigestVerify(
                  md, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                  reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(md);
    return ok;
}

std::string PublicKey::Hex() const {
    if (key_->raw)
        return ToHex(key_->raw->data(), key_->raw->size());
    unsigned char raw[kRawKeySize];
    size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key_->pkey, raw, &size) != 1 || size != kRawKeySize)
        throw PackageFormatError("cannot read the raw public key");
    return ToHex(raw, size);
}

std::string PublicKey::Pem() const {
    EVP_PKEY* pkey = key_->Get();
    if (!pkey)
        throw PackageFormatError("public key is not a valid Ed25519 key");
    return WritePem(pkey, false);
}

PrivateKey PrivateKey::Generate() {
    EVP_PKEY* pkey = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1)
        EVP_PKEY_keygen(ctx, &pkey);
    EVP_PKEY_CTX_free(ctx);
    return PrivateKey(Wrap(pkey, "cannot generate an Ed25519 key"));
}

PrivateKey PrivateKey::ParsePem(std::string_view pem) {
    return PrivateKey(
        Wrap(ReadPem(Trim(pem), PEM_read_bio_PrivateKey), "private key is not a PEM private key"));
}

PrivateKey PrivateKey::FromFile(const std::filesystem::path& file) {
    const std::string text = ReadFile(file, "private key");
    try {
        return ParsePem(text);
    } catch (const PackageFormatError& e) {
        throw PackageFormatError("private key file '" + file.string() + "': " + e.what());
    }
}

std::string PrivateKey::Sign(std::string_view message) const {
    std::string signature(kSignatureSize, '\0');
    size_t size = signature.size();
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    const bool ok =
        md && EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key_->pkey) == 1 &&
        EVP_DigestSign(md, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(md);
    if (!ok || size != kSignatureSize)
        throw PackageFormatError("cannot sign with the private key");
    return signature;
}

PublicKey PrivateKey::Public() const {
    unsigned char raw[kRawKeySize];
    size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key_->pkey, raw, &size) != 1)
        throw PackageFormatError("cannot read the public half of the key");
    return PublicKey(Wrap(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw, size),
                          "public key is not a valid Ed25519 key"));
}

std::string PrivateKey::Pem() const {
    return WritePem(key_->pkey, true);
}

}  // namespace manna::assets

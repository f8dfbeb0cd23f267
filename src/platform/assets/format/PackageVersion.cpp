#include "platform/assets/format/PackageVersion.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace manna::assets {
namespace {

bool IsAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

// Checks length and that every character is alphanumeric or one of extra.
std::optional<std::string> CheckChars(std::string_view what, std::string_view value,
                                      size_t maxLength, std::string_view extra) {
    if (value.empty())
        return fmt::format("{} is empty", what);
    if (value.size() > maxLength)
        return fmt::format("{} {} is longer than {} characters", what, QuoteForMessage(value),
                           maxLength);
    // A manifest checks two names of every bundle: a bit test a character,
    // not a search of `extra` for each.
    std::array<uint64_t, 4> extraBits{};
    for (char c : extra) {
        const auto u = static_cast<unsigned char>(c);
        if (c != '/' && c != '\\')  // never allowed, whatever `extra` says
            extraBits[u >> 6] |= uint64_t{1} << (u & 63);
    }
    bool plain = true;
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        plain &= IsAlnum(c) || ((extraBits[u >> 6] >> (u & 63)) & 1) != 0;
    }
    if (plain)
        return std::nullopt;
    if (value.find_first_of("/\\") != std::string_view::npos)
        return fmt::format("{} {} contains a path separator", what, QuoteForMessage(value));
    return fmt::format("{} {} may only contain letters, digits and '{}'", what,
                       QuoteForMessage(value), fmt::join(extra, "' '"));
}

}  // namespace

std::string QuoteForMessage(std::string_view value) {
    constexpr size_t kMax = 80;
    // Bytes of text that is not UTF-8 are escaped too, so that the message
    // itself stays valid text.
    const bool utf8 = simdjson::validate_utf8(value.data(), value.size());
    size_t cut = std::min(value.size(), kMax);
    while (utf8 && cut < value.size() && cut > 0 &&
           (static_cast<unsigned char>(value[cut]) & 0xc0) == 0x80)
        --cut;
    std::string out = "'";
    for (size_t i = 0; i < cut; ++i) {
        const char c = value[i];
        if (IsControl(c) || c == '\'' || (!utf8 && static_cast<unsigned char>(c) >= 0x80))
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        else
            out += c;
    }
    if (cut < value.size())
        out += "...";
    return out + "'";
}

std::optional<std::string> CheckPackageName(std::string_view name) {
    return CheckChars("package name", name, 64, "_-");
}

std::optional<std::string> CheckVersion(std::string_view version) {
    if (auto bad = CheckChars("version", version, 64, "._-"))
        return bad;
    if (version.front() == '.')
        return fmt::format("version {} starts with '.'", QuoteForMessage(version));
    if (version.find("..") != std::string_view::npos)
        return fmt::format("version {} contains '..'", QuoteForMessage(version));
    return std::nullopt;
}

std::optional<std::string> CheckBundleName(std::string_view name) {
    return CheckChars("bundle name", name, 64, "_-");
}

std::optional<std::string> CheckBundleFileName(std::string_view file) {
    if (file == "." || file == "..")
        return fmt::format("file name {} is not a file name", QuoteForMessage(file));
    if (!file.empty() && file.front() == '.')
        return fmt::format("file name {} starts with '.'", QuoteForMessage(file));
    return CheckChars("file name", file, 128, "._-");
}

namespace {

// The usual address (ASCII letters, digits, "._-" and "/" between proper
// segments) in one pass; anything else goes through the full checks, which
// also say what is wrong. Manifests hold up to a million of them.
bool IsPlainAddress(std::string_view address) {
    if (address.empty() || address.size() > 1024)
        return false;
    size_t segmentStart = 0;
    for (size_t i = 0; i <= address.size(); ++i) {
        const char c = i < address.size() ? address[i] : '/';
        if (c == '/') {
            const size_t length = i - segmentStart;
            if (length == 0 || (length <= 2 && address.substr(segmentStart, length) ==
                                                   std::string_view("..", length)))
                return false;
            segmentStart = i + 1;
        } else if (!IsAlnum(c) && c != '.' && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> CheckAddress(std::string_view address) {
    if (IsPlainAddress(address))
        return std::nullopt;
    const auto quoted = [&] { return QuoteForMessage(address); };
    if (address.empty())
        return std::string("address is empty");
    if (address.size() > 1024)
        return fmt::format("address {} is longer than 1024 bytes", quoted());
    if (address.front() == '/')
        return fmt::format("address {} is absolute", quoted());
    for (char c : address) {
        if (c == '\\')
            return fmt::format("address {} contains a backslash", quoted());
        if (c == ':')
            return fmt::format("address {} contains ':'", quoted());
        if (IsControl(c))
            return fmt::format("address {} contains a control character", quoted());
    }
    if (!simdjson::validate_utf8(address.data(), address.size()))
        return fmt::format("address {} is not valid UTF-8", quoted());
    size_t start = 0;
    while (start <= address.size()) {
        size_t end = address.find('/', start);
        if (end == std::string_view::npos)
            end = address.size();
        const auto segment = address.substr(start, end - start);
        if (segment == "..")
            return fmt::format("address {} has a '..' segment", quoted());
        if (segment.empty() || segment == ".")
            return fmt::format("address {} has an empty or '.' segment", quoted());
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> CheckTag(std::string_view tag) {
    if (tag.empty())
        return std::string("tag is empty");
    if (tag.size() > 128)
        return fmt::format("tag {} is longer than 128 bytes", QuoteForMessage(tag));
    for (char c : tag)
        if (IsControl(c))
            return fmt::format("tag {} contains a control character", QuoteForMessage(tag));
    if (!simdjson::validate_utf8(tag.data(), tag.size()))
        return fmt::format("tag {} is not valid UTF-8", QuoteForMessage(tag));
    return std::nullopt;
}

std::string VersionFileName(std::string_view package) {
    return fmt::format("{}.version", package);
}

std::string ManifestFileName(std::string_view package, std::string_view version) {
    return fmt::format("{}_{}.manifest", package, version);
}

std::string SignatureFileName(std::string_view package, std::string_view version) {
    return ManifestFileName(package, version) + ".sig";
}

std::string BundleFileName(std::string_view sha256Hex) {
    return fmt::format("{}.bundle", sha256Hex);
}

std::string VersionFileText(std::string_view version) {
    return std::string(version) + "\n";
}

std::string ParseVersionFile(std::string_view bytes) {
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r' || bytes.back() == ' ' ||
                              bytes.back() == '\t'))
        bytes.remove_suffix(1);
    if (bytes.empty())
        throw PackageFormatError("version file is empty");
    if (auto bad = CheckVersion(bytes))
        throw PackageFormatError(*bad);
    return std::string(bytes);
}

}  // namespace manna::assets

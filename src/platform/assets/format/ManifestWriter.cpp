// The manifest's writer: the JSON the packer signs and the parser reads.
#include <fmt/format.h>

#include <string>

#include "platform/assets/format/Manifest.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/format/UtcTime.h"

namespace manna::assets {

namespace {

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += fmt::format("\\u{:04x}", u);
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

std::string Manifest::Serialize() const {
    std::string out;
    out.reserve(320 + bundles_.size() * 192 + assets_.size() * 96);
    out += "{\n  \"formatVersion\": ";
    out += std::to_string(kFormatVersion);
    out += ",\n  \"package\": ";
    AppendJsonString(out, package_);
    out += ",\n  \"version\": ";
    AppendJsonString(out, version_);
    out += ",\n  \"sequence\": ";
    out += std::to_string(terms_.sequence);
    out += ",\n  \"expires\": ";
    AppendJsonString(out, FormatUtcTime(terms_.expiresAt));
    // Written only for a partial rollout, so a full one keeps the bytes of
    // manifests made before the member existed.
    if (terms_.rolloutBasisPoints < ManifestTerms::kFullRollout) {
        out += ",\n  \"rolloutBasisPoints\": ";
        out += std::to_string(terms_.rolloutBasisPoints);
    }
    out += ",\n  \"bundles\": [";
    for (size_t i = 0; i < bundles_.size(); ++i) {
        const auto& b = bundles_[i];
        out += i == 0 ? "\n    {\"name\": " : ",\n    {\"name\": ";
        AppendJsonString(out, b.name);
        out += ", \"file\": ";
        AppendJsonString(out, b.file);
        out += ", \"size\": ";
        out += std::to_string(b.size);
        out += ", \"sha256\": ";
        AppendJsonString(out, b.sha256);
        if (!b.patches.empty()) {
            out += ", \"patches\": [";
            for (size_t p = 0; p < b.patches.size(); ++p) {
                const auto& patch = b.patches[p];
                out += p == 0 ? "{\"from\": " : ", {\"from\": ";
                AppendJsonString(out, patch.from);
                out += ", \"file\": ";
                AppendJsonString(out, patch.file);
                out += ", \"size\": ";
                out += std::to_string(patch.size);
                out += ", \"sha256\": ";
                AppendJsonString(out, patch.sha256);
                out += '}';
            }
            out += ']';
        }
        out += '}';
    }
    out += bundles_.empty() ? "],\n  \"assets\": [" : "\n  ],\n  \"assets\": [";
    for (size_t i = 0; i < assets_.size(); ++i) {
        const auto& a = assets_[i];
        out += i == 0 ? "\n    {\"address\": " : ",\n    {\"address\": ";
        AppendJsonString(out, a.address);
        out += ", \"bundle\": ";
        out += std::to_string(a.bundle);
        out += ", \"kind\": ";
        AppendJsonString(out, KindText(a.kind));
        if (a.sha256) {
            out += ", \"sha256\": ";
            AppendJsonString(out, ToHex(a.sha256->data(), a.sha256->size()));
        }
        out += ", \"tags\": [";
        for (size_t t = 0; t < a.tags.size(); ++t) {
            if (t > 0)
                out += ", ";
            AppendJsonString(out, a.tags[t]);
        }
        out += "]}";
    }
    out += assets_.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace manna::assets

// manna pack CONTENT_DIR --package NAME --version V --out DIR --key KEYFILE
//            [--sequence N] [--expiry WHEN]

#include <charconv>
#include <cstdio>
#include <ctime>

#include "app/Command.h"
#include "platform/assets/format/UtcTime.h"
#include "platform/assets/tools/Packer.h"

namespace manna::app {
namespace {

int64_t SequenceOption(const std::string& text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > assets::ManifestTerms::kMaxSequence)
        throw UsageError("--sequence must be a whole number from 1 to 2^53, not '" + text + "'");
    return value;
}

int Run(const std::vector<std::string>& args) {
    ArgReader reader(args);
    assets::PackOptions options;
    options.package = reader.Option("package");
    options.version = reader.Option("version");
    options.outFolder = reader.Option("out");
    const std::string keyFile = reader.Option("key");
    const bool hasSequence = reader.HasOption("sequence");
    const std::string sequence = reader.Option("sequence");
    const bool hasExpiry = reader.HasOption("expiry");
    const std::string expiry = reader.Option("expiry");
    reader.RejectUnknown();
    if (reader.Positional().size() != 1)
        throw UsageError("one CONTENT_DIR is required");
    for (const auto& [name, value] : {std::pair{"package", options.package},
                                      {"version", options.version},
                                      {"out", options.outFolder.string()},
                                      {"key", keyFile}})
        if (value.empty())
            throw UsageError(std::string("--") + name + " is required");
    options.contentFolder = reader.Positional()[0];
    if (hasSequence)
        options.sequence = SequenceOption(sequence);
    if (hasExpiry) {
        options.expiresAt = assets::ParseExpiry(expiry, static_cast<int64_t>(std::time(nullptr)));
        if (!options.expiresAt)
            throw UsageError(
                "--expiry must be a time (2027-12-24T13:00:00Z), a date (2027-12-24) "
                "or a duration (365d, 12h, 30m), not '" +
                expiry + "'");
    }

    const auto key = assets::PrivateKey::FromFile(keyFile);
    const auto result = assets::Pack(options, key);
    std::printf(
        "Packed %s version %s (sequence %lld, expires %s): %zu assets in %zu bundles "
        "(%lld bytes) into %s\n",
        options.package.c_str(), options.version.c_str(),
        static_cast<long long>(result.terms.sequence),
        assets::FormatUtcTime(result.terms.expiresAt).c_str(), result.assetCount,
        result.bundleFiles.size(), static_cast<long long>(result.totalBundleBytes),
        result.packageFolder.c_str());
    std::printf("  %s\n  %s\n  %s\n", result.manifestFile.c_str(), result.signatureFile.c_str(),
                result.versionFile.c_str());
    return 0;
}

const CommandRegistrar registrar(
    {"pack",
     "pack CONTENT_DIR --package NAME --version V --out DIR --key KEYFILE [--sequence N] "
     "[--expiry WHEN]",
     "build a signed package version from a content folder (its package.json); the sequence "
     "defaults to one more than the highest in DIR, the expiry to 365d",
     Run});

}  // namespace
}  // namespace manna::app

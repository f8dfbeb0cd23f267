// manna pack CONTENT_DIR --package NAME --version V --out DIR --key KEYFILE

#include <cstdio>

#include "app/Command.h"
#include "platform/assets/Packer.h"

namespace manna::app {
namespace {

int Run(const std::vector<std::string>& args) {
    ArgReader reader(args);
    assets::PackOptions options;
    options.package = reader.Option("package");
    options.version = reader.Option("version");
    options.outFolder = reader.Option("out");
    const std::string keyFile = reader.Option("key");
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

    const auto key = assets::PrivateKey::FromFile(keyFile);
    const auto result = assets::Pack(options, key);
    std::printf("Packed %s version %s: %zu assets in %zu bundles (%lld bytes) into %s\n",
                options.package.c_str(), options.version.c_str(), result.assetCount,
                result.bundleFiles.size(), static_cast<long long>(result.totalBundleBytes),
                result.packageFolder.c_str());
    std::printf("  %s\n  %s\n  %s\n", result.manifestFile.c_str(), result.signatureFile.c_str(),
                result.versionFile.c_str());
    return 0;
}

const CommandRegistrar registrar(
    {"pack", "pack CONTENT_DIR --package NAME --version V --out DIR --key KEYFILE",
     "build a signed package version from a content folder (its package.json)", Run});

}  // namespace
}  // namespace manna::app

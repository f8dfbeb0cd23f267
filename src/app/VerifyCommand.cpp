// manna verify DIR --public-key KEY: checks a package folder as a player's
// shell would before using it: every version file, manifest and signature,
// (and its expiry), and every bundle's size, hash and entries with the
// hashes of the assets the manifest hashes. Each problem is one line; exit 1
// when there is any.

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "app/Command.h"
#include "app/PackageFolder.h"
#include "platform/assets/format/BundleReader.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/format/UtcTime.h"
#include "platform/assets/trust/Signature.h"
#include "platform/assets/trust/TrustedManifest.h"
#include "platform/engine/Clock.h"

namespace manna::app {
namespace {

namespace fs = std::filesystem;
using assets::Manifest;
using assets::PublicKey;

// The key as text (hex or PEM) or the path of a key file.
PublicKey ReadPublicKey(const std::string& argument) {
    std::string why;
    try {
        return PublicKey::Parse(argument);
    } catch (const assets::PackageFormatError& e) {
        why = e.what();
    }
    std::error_code ec;
    if (!fs::is_regular_file(argument, ec))
        throw InputError("--public-key: " + why + "; give " + PublicKey::kAcceptedForms +
                         ", or the path of that file");
    const auto text = PackageFolder::ReadFile(argument);
    try {
        return PublicKey::Parse(text.value_or(""));
    } catch (const assets::PackageFormatError& e) {
        throw InputError("--public-key: '" + argument + "': " + e.what());
    }
}

class Verifier {
public:
    explicit Verifier(const PublicKey& key) : key_(key) {}

    void CheckPackage(const PackageEntry& package) {
        ++packages_;
        CheckVersionFile(package);
        if (package.versions.empty())
            Problem("package '" + package.name + "' has no manifest");
        for (const auto& version : package.versions)
            CheckVersion(package, version);
    }

    const std::vector<std::string>& problems() const { return problems_; }
    std::string Summary(const fs::path& dir) const {
        return fmt::format(
            "Verified '{}': {} package{}, {} version{}, {} bundle{}: {}", dir.string(), packages_,
            packages_ == 1 ? "" : "s", versions_, versions_ == 1 ? "" : "s", bundles_.size(),
            bundles_.size() == 1 ? "" : "s",
            problems_.empty()
                ? std::string("no problems")
                : fmt::format("{} problem{}", problems_.size(), problems_.size() == 1 ? "" : "s"));
    }

private:
    void Problem(std::string line) { problems_.push_back(std::move(line)); }

    void CheckVersionFile(const PackageEntry& package) {
        const std::string file = assets::VersionFileName(package.name);
        if (!package.versionFileText)
            Problem("Version file '" + file + "': missing");
        else if (!package.versionFileProblem.empty())
            Problem("Version file '" + file + "': " + package.versionFileProblem);
        else if (!package.HasVersion(*package.currentVersion))
            Problem("Version file '" + file + "': names version '" + *package.currentVersion +
                    "', which has no manifest");
    }

    void CheckVersion(const PackageEntry& package, const std::string& version) {
        ++versions_;
        const auto bytes = PackageFolder::ReadFile(package.ManifestPath(version));
        const auto signature = PackageFolder::ReadFile(package.SignaturePath(version));
        const std::string manifestFile = assets::ManifestFileName(package.name, version);
        if (!signature) {
            Problem("Failed to load manifest '" + manifestFile + "': signature file '" +
                    assets::SignatureFileName(package.name, version) + "' is missing");
            return;
        }
        // Through the gate a player's shell uses, on its clock; nothing is
        // parsed unless the signature holds.
        const std::string text = bytes.value_or("");
        assets::ManifestEvidence evidence{.bytes = text,
                                          .signature = *signature,
                                          .package = package.name,
                                          .version = version,
                                          .now = static_cast<int64_t>(clock_.Now()),
                                          .rollback = assets::RollbackPolicy::Checked};
        auto admitted = assets::TrustedManifest::Admit(evidence, key_);
        if (!admitted && admitted.refusal->reason == assets::ManifestRefusalReason::Expired) {
            Problem("Manifest '" + manifestFile + "': expired at " +
                    assets::FormatUtcTime(admitted.refusal->expiredAt) +
                    " (players refuse it; pack it again)");
            // Its bundles are checked all the same, for the publisher.
            evidence.rollback = assets::RollbackPolicy::Unchecked;
            admitted = assets::TrustedManifest::Admit(evidence, key_);
        }
        if (!admitted)
            return Problem(admitted.refusal->message);
        CheckBundles(package, *admitted.manifest);
    }

    void CheckBundles(const PackageEntry& package, const Manifest& manifest) {
        std::map<int32_t, std::vector<const assets::AssetInfo*>> assetsOf;
        for (const auto& asset : manifest.Assets())
            assetsOf[asset.bundle].push_back(&asset);
        const std::string of = " of " + package.name + " " + manifest.Version();
        for (size_t i = 0; i < manifest.Bundles().size(); ++i) {
            const auto& bundle = manifest.Bundles()[i];
            const fs::path path = package.folder / bundle.file;
            if (!CheckBundleFile(path, bundle, of))
                continue;
            const auto reader = assets::BundleReader::Open(path);
            for (const auto* asset : assetsOf[static_cast<int32_t>(i)]) {
                const auto* entry = reader->Find(asset->address);
                if (!entry)
                    Problem("Asset '" + asset->address + "'" + of + ": not in bundle '" +
                            bundle.file + "'");
                else if (asset->sha256 &&
                         assets::Sha256::Of(reader->Read(*entry)) != *asset->sha256)
                    Problem("Asset '" + asset->address + "'" + of +
                            ": its bytes do not match the manifest's SHA-256");
            }
        }
    }

    // Size, hash and entry table, once per file however many versions share
    // it; false when the bundle cannot be read for its entries.
    bool CheckBundleFile(const fs::path& path, const assets::BundleInfo& bundle,
                         const std::string& of) {
        const std::string key = path.string() + "\n" + bundle.sha256;
        if (const auto done = bundles_.find(key); done != bundles_.end())
            return done->second;
        bool& ok = bundles_[key] = false;
        const std::string name = "Bundle '" + bundle.file + "' (" + bundle.name + of + ")";
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) {
            Problem(name + ": missing");
            return false;
        }
        const auto size = static_cast<int64_t>(fs::file_size(path, ec));
        if (size != bundle.size) {
            Problem(
                fmt::format("{}: size is {} bytes, the manifest says {}", name, size, bundle.size));
            return false;
        }
        std::string hash;
        try {
            hash = assets::Sha256::HexOfFile(path);
        } catch (const std::exception& e) {
            throw InputError(e.what());
        }
        if (hash != bundle.sha256) {
            Problem(name + ": SHA-256 is " + hash + ", the manifest says " + bundle.sha256);
            return false;
        }
        try {
            assets::BundleReader::Open(path);
        } catch (const assets::PackageFormatError& e) {
            Problem(name + ": " + e.what());
            return false;
        }
        return ok = true;
    }

    const PublicKey& key_;
    const engine::SystemUtcClock clock_;
    std::vector<std::string> problems_;
    size_t packages_ = 0, versions_ = 0;
    std::map<std::string, bool> bundles_;
};

int Run(const std::vector<std::string>& args) {
    ArgReader reader(args);
    const std::string keyArgument = reader.Option("public-key");
    reader.RejectUnknown();
    if (reader.Positional().size() != 1)
        throw UsageError("one DIR is required");
    if (keyArgument.empty())
        throw UsageError("--public-key KEY is required");
    const PublicKey key = ReadPublicKey(keyArgument);
    const PackageFolder folder = PackageFolder::Open(reader.Positional()[0]);

    Verifier verifier(key);
    for (const auto& package : folder.packages())
        verifier.CheckPackage(package);
    // Printed only once every file was read, so unreadable input stays one line.
    // The problems are diagnostics (stderr); the summary is the answer (stdout).
    for (const auto& line : verifier.problems())
        std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::printf("%s\n", verifier.Summary(folder.dir()).c_str());
    return verifier.problems().empty() ? 0 : 1;
}

const CommandRegistrar registrar(
    {"verify", "verify DIR --public-key KEY",
     "check every version file, manifest, signature and bundle of a package folder", Run});

const CommandDetailsRegistrar details(
    "verify",
    "  DIR               a folder as `manna pack --out` writes it, or one package's folder\n"
    "  --public-key KEY  the key the manifests must be signed with: the hex `manna keygen`\n"
    "                    prints, the PEM text of package-signing.pub, or that file's path\n"
    "\n"
    "Prints each problem on its own line, then a summary. Exit 0 when there is none, 1 when\n"
    "there are problems, 2 for bad usage or input (not a package folder, unreadable files).\n");

}  // namespace
}  // namespace manna::app

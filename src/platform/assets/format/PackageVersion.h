#pragma once
// Names of a package version's files on the server and in the cache, the rules
// every package name, version, bundle file name and asset address follows, and
// the version file. Pure functions; any thread.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace manna::assets {

// A malformed or unsafe package file, name or content folder. what() is the
// reason alone ("signature does not match"); callers put it after what failed
// on which file ("Failed to load manifest 'Default_1.0.3.manifest': ...").
class PackageFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Each check answers the reason a name is refused, or nothing when it is fine.
// The reason names the kind of value ("package name", "version", ...) and the
// value itself, quoted with control characters escaped.
std::optional<std::string> CheckPackageName(std::string_view name);
std::optional<std::string> CheckVersion(std::string_view version);
std::optional<std::string> CheckBundleName(std::string_view name);
// A plain file name: never a path, never "." or "..".
std::optional<std::string> CheckBundleFileName(std::string_view file);
// A relative '/'-separated path that stays inside its folder.
std::optional<std::string> CheckAddress(std::string_view address);
std::optional<std::string> CheckTag(std::string_view tag);

// The value in single quotes, control characters as \xNN, cut at 80 bytes.
std::string QuoteForMessage(std::string_view value);

// "<package>.version", "<package>_<version>.manifest", "...manifest.sig",
// "<sha256>.bundle". Callers check the names first.
std::string VersionFileName(std::string_view package);
std::string ManifestFileName(std::string_view package, std::string_view version);
std::string SignatureFileName(std::string_view package, std::string_view version);
std::string BundleFileName(std::string_view sha256Hex);

// The version file's bytes: the version and one "\n".
std::string VersionFileText(std::string_view version);
// Strips trailing blanks and line ends, then checks the version rule.
// Throws PackageFormatError ("version file is empty", "version '..' ...").
std::string ParseVersionFile(std::string_view bytes);

}  // namespace manna::assets

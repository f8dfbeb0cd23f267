/*
 * Finds shipped files by asking the dynamic loader which binary holds this code, then falls back
 * on a path fixed at compile time.
 */
#include "platform/core/InstallPaths.h"

#include <dlfcn.h>

#include <filesystem>

#ifndef MANNA_BUILD_RESOURCES
// With no path defined by the build, a failed lookup ends in an empty string.
#define MANNA_BUILD_RESOURCES ""
#endif
#ifndef MANNA_BUILD_HOST_JAR
#define MANNA_BUILD_HOST_JAR ""
#endif

namespace manna::core {

namespace {

namespace fs = std::filesystem;

// <prefix>/share/manna/<name> when the code runs from <prefix>/lib (or bin).
std::string Installed(const std::string& name) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Installed), &info) == 0 || !info.dli_fname)
        return {};
    std::error_code ec;
    // Symbolic links are resolved first, so the search starts from the real location.
    const fs::path object = fs::canonical(info.dli_fname, ec);
    if (ec)
        return {};
    // /opt/m/lib/libmanna.so leads to /opt/m/share/manna/builtin.
    const fs::path candidate = object.parent_path().parent_path() / "share" / "manna" / name;
    return fs::exists(candidate, ec) ? candidate.string() : std::string();
}

std::string InstalledOr(const std::string& name, const char* buildTree) {
    const std::string installed = Installed(name);
    return installed.empty() ? std::string(buildTree) : installed;
}

}  // namespace

std::string DefaultResourcesFolder() {
    return InstalledOr("builtin", MANNA_BUILD_RESOURCES);
}

std::string DefaultHostJar() {
    return InstalledOr("manna-host.jar", MANNA_BUILD_HOST_JAR);
}

}  // namespace manna::core

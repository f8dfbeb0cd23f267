#include "app/SampleFiles.h"

#include <unistd.h>

#include <cstdlib>

namespace manna::app {

namespace {

namespace fs = std::filesystem;

fs::path ExecutableFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

// content/settings.json of the source tree the binary was built in: the
// nearest one above the executable's folder.
fs::path SourceTreeSettings(fs::path folder) {
    std::error_code ec;
    for (; !folder.empty(); folder = folder.parent_path()) {
        const auto candidate = folder / "content" / "settings.json";
        if (fs::exists(candidate, ec))
            return candidate;
        if (folder == folder.root_path())
            break;
    }
    return fs::path("content") / "settings.json";
}

fs::path UserStateFolder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return fs::path(state) / "manna";
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return fs::path(home) / ".local" / "state" / "manna";
    return fs::temp_directory_path() / ("manna-" + std::to_string(getuid()));
}

}  // namespace

SampleFiles SampleFiles::Find() {
    SampleFiles files;
    const fs::path exe = ExecutableFolder();
    std::error_code ec;
    const fs::path share = exe.parent_path() / "share" / "manna" / "sample";
    if (!exe.empty() && fs::exists(share / "settings.json", ec)) {
        files.installed = true;
        files.settings = share / "settings.json";
        files.packages = share / "packages";
        files.content = share / "package";
        files.publicKey = share / "keys" / "package-signing.pub";
        files.stateFolder = UserStateFolder() / "sample";
        return files;
    }
    // <build>/src/app/manna
    const fs::path build = exe.parent_path().parent_path();
    files.settings = SourceTreeSettings(exe);
    files.packages = build / "content" / "packages";
    files.content = build / "content" / "package";
    files.publicKey = build / "content" / "keys" / "package-signing.pub";
    files.stateFolder = build / "run";
    return files;
}

}  // namespace manna::app

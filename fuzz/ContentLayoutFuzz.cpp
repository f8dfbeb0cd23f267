// A content folder's package.json on arbitrary bytes, over a small fixed
// folder: reading yields a layout whose every asset is in a bundle and found
// by its address, or PackageFormatError.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/assets/format/ContentLayout.h"

namespace {

// The process id in the name keeps parallel fuzzing processes out of each other's folder, and
// remove_all clears what an earlier process with the same id left.
std::filesystem::path MakeFolder() {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("manna-content-fuzz-" + std::to_string(getpid()));
    fs::remove_all(folder);
    for (const char* file : {"Code/GameLogic.dll", "Config/game.json", "Config/ui.json",
                             "Data/levels/1.txt", "Data/levels/2.txt", "Data/intro.scene",
                             "UI/Main_desc.json", "Fonts/serif.ttf", "readme.md"}) {
        fs::create_directories((folder / file).parent_path());
        std::ofstream(folder / file) << file;
    }
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace manna::assets;
    // Built on the first input and reused for later ones; the destructor removes it at normal
    // exit, but abort skips that.
    static const struct Folder {
        std::filesystem::path path = MakeFolder();
        ~Folder() { std::filesystem::remove_all(path); }
    } scratch;
    const auto& folder = scratch.path;
    // Truncation matters because the file is reused: 10 bytes after a 50-byte input must leave
    // exactly 10. The temporary stream closes at the end of this statement, so Read sees the whole
    // input.
    std::ofstream(folder / ContentLayout::kLayoutFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    try {
        const auto layout = ContentLayout::Read(folder);
        for (const auto& asset : layout.Assets()) {
            // With two bundles, indices 0 and 1 pass and 2 aborts. Comparing pointers also catches
            // two assets sharing one address, since the lookup can return only one of them.
            if (asset.info.bundle < 0 ||
                static_cast<size_t>(asset.info.bundle) >= layout.Bundles().size() ||
                layout.FindAsset(asset.info.address) != &asset)
                std::abort();
        }
    } catch (const PackageFormatError&) {
    }
    return 0;
}

/*
 * Creates a uniquely named folder, fills it on request and deletes the whole tree at the end.
 */
#include "support/TempDir.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace manna::testing {

TempDir::TempDir() {
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "manna-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error_code, a failed removal does not throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& text) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
}

}  // namespace manna::testing

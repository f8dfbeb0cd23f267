#pragma once
// Whole files for tests: read as bytes, exactly as they are on disk.

#include <filesystem>
#include <string>

namespace manna::testing {

// The file's bytes; empty when it cannot be read (a test then fails on what
// it expected to find).
std::string ReadFile(const std::filesystem::path& file);

}  // namespace manna::testing

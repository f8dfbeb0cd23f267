#pragma once
// The layer check: reads tools/layers.json and reports every include in src/
// that goes up a layer or sideways to a sibling part, every source folder no
// part owns, every part without a README, and every CMake library that
// depends on a part not below it or is listed out of order. One line a
// problem; none when the tree keeps its layers.

#include <filesystem>
#include <string>
#include <vector>

namespace manna::layers {

// `root` holds tools/layers.json, src/ and the top CMakeLists.txt. Throws
// std::runtime_error when the layers file cannot be read.
std::vector<std::string> CheckLayers(const std::filesystem::path& root);

}  // namespace manna::layers

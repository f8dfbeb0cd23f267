#pragma once
// Writing a whole text file (pictures, charts) in one step, with a reason
// when it fails.

#include <string>
#include <string_view>

namespace manna::core {

// Replaces the file at path with text; false with error set when the file
// cannot be opened or written.
bool WriteTextFile(const std::string& path, std::string_view text, std::string& error);

}  // namespace manna::core

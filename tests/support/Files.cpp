#include "support/Files.h"

#include <fstream>
#include <sstream>

namespace manna::testing {

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace manna::testing

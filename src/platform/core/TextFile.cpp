/*
 * Writes in binary mode so the bytes land as given, and leaves error untouched on success.
 */
#include "platform/core/TextFile.h"

#include <fstream>

namespace manna::core {

bool WriteTextFile(const std::string& path, std::string_view text, std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = "cannot open the file for writing";
        return false;
    }
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a late write failure shows in the check below.
    file.close();
    if (!file) {
        error = "write failed";
        return false;
    }
    return true;
}

}  // namespace manna::core

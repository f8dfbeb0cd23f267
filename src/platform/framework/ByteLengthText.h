#pragma once
// The framework's byte-length text: a byte count as people read it.
//   up to 1023         "1023 Bytes"
//   up to 1048575      "1.00 KB"   (n / 1024, two decimals)
//   below 1073741824   "50.00 MB"  (n / 1048576, two decimals)
//   otherwise          "1.50 GB"   (n / 1073741824, two decimals)
// '.' is the decimal point whatever the locale. Any thread.

#include <cstdint>
#include <string>

namespace manna::framework {

std::string ByteLengthText(int64_t byteLength);

}  // namespace manna::framework

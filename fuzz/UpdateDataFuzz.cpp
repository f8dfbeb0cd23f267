// The update-data body on arbitrary bytes: it yields a record or none, or
// throws UpdateDataError; nothing else escapes, and a record's enumerations
// always have a name or a number.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "boot/UpdateData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const auto record =
            Main::UpdateData::FromJson(std::string(reinterpret_cast<const char*>(data), size));
        if (record && (Main::ToString(record->UpdateType).empty() ||
                       Main::ToString(record->UpdateStyle).empty() ||
                       Main::ToString(record->UpdateNotice).empty()))
            std::abort();
    } catch (const Main::UpdateDataError&) {
    }
    return 0;
}

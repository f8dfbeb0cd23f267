// The bundle reader on arbitrary bytes: it either refuses them with
// PackageFormatError or reads every entry within the bytes it was given
// (a raw entry as its bytes in the file, a compressed one as exactly its
// declared size or an error).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/assets/format/BundleReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using manna::assets::BundleReader;
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    try {
        const auto reader = BundleReader::FromBytes(bytes, "fuzz.bundle");
        for (const auto& entry : reader->Entries()) {
            if (entry.offset + entry.StoredSize() > size)
                std::abort();
            if (reader->Find(entry.name) != &entry)
                std::abort();
            if (!entry.Compressed()) {
                if (reader->Read(entry) != bytes->substr(entry.offset, entry.size))
                    std::abort();
                continue;
            }
            try {
                if (reader->Read(entry).size() != entry.size)
                    std::abort();
            } catch (const manna::assets::PackageFormatError&) {
            }
        }
    } catch (const manna::assets::PackageFormatError&) {
    }
    return 0;
}

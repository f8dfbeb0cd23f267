// The cache's active record on arbitrary bytes: it yields a record naming a
// valid manifest file that reads back the same from the text the cache
// writes, or CacheError.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/assets/cache/Cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using manna::assets::ActiveRecord;
    try {
        const auto record = ActiveRecord::Parse(
            std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
        if (!manna::assets::Cache::IsValidFileName(record.manifestFile))
            std::abort();
        nlohmann::ordered_json json;
        json["version"] = record.version;
        json["manifest"] = record.manifestFile;
        const auto again = ActiveRecord::Parse(json.dump(2), "fuzz");
        if (again.version != record.version || again.manifestFile != record.manifestFile)
            std::abort();
    } catch (const manna::assets::CacheError&) {
    }
    return 0;
}

// What the manifest's own files share (Manifest.cpp: kinds, parse and the
// signature; ManifestJson.cpp: the JSON reading; ManifestSplitParse.cpp: the
// parallel parse of long lists; ManifestIndex.cpp: the checks and indexes;
// ManifestWriter.cpp: the writer). Internal to format/.
#pragma once

#include <fmt/format.h>
#include <simdjson.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/assets/format/Manifest.h"

namespace manna::assets::manifest_parts {

namespace sj = simdjson::ondemand;

[[noreturn]] void Fail(std::string reason);

// Where the parse is, so a JSON error can name the element it broke in.
struct Position {
    const char* section = nullptr;  // "bundle", "asset" or null at top level
    size_t index = 0;
    std::string Prefix() const {
        return section ? fmt::format("{} {}: ", section, index) : std::string();
    }
};

// One bundle or asset object; throws PackageFormatError or simdjson_error.
BundleInfo ParseBundle(sj::object obj, const Position& at);
AssetInfo ParseAsset(sj::object obj, const Position& at);

// Thrown when a split parse meets anything unexpected; the list is then
// parsed again on one thread, which reports the first error as always.
struct SplitFailed {};

// A list parsed on several threads: its runs are found in one pass on the
// calling thread (skipping over items costs far less than parsing them), then
// parsed by helper threads, each taking the next run not yet taken, while the
// calling thread goes on through the document; Finish has it take runs too
// and waits for the rest. Thrown away unfinished (an error), it stops the
// helpers and waits for them.
class PendingList {
public:
    virtual ~PendingList() = default;
    virtual void Finish() = 0;
};

// Starts parsing a long list on up to `threads` threads (ManifestSplitParse.cpp).
std::unique_ptr<PendingList> StartSplitList(sj::array list, unsigned threads, const char* section,
                                            std::vector<BundleInfo>& out);
std::unique_ptr<PendingList> StartSplitList(sj::array list, unsigned threads, const char* section,
                                            std::vector<AssetInfo>& out);

}  // namespace manna::assets::manifest_parts

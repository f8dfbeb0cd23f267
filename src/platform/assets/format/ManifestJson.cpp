// The manifest's JSON reading: typed member reads, the bundle and asset
// objects, and the top object (long lists handed to the split parse).
#include <simdjson.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/assets/format/ManifestParts.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/format/UtcTime.h"
#include "platform/core/JsonDepth.h"
#include "platform/threads/WorkerPool.h"

namespace manna::assets {

namespace manifest_parts {

void Fail(std::string reason) {
    throw PackageFormatError(std::move(reason));
}

namespace {

// Typed reads that name the member on a type mismatch. Broken JSON still
// surfaces as simdjson_error, turned into "malformed JSON" by Parse.
template <typename T>
T Get(simdjson::simdjson_result<sj::value> v, const Position& at, std::string_view member,
      const char* type) {
    T out{};
    const auto error = v.get(out);
    if (error == simdjson::INCORRECT_TYPE || error == simdjson::NUMBER_ERROR)
        Fail(fmt::format("{}'{}' is not {}", at.Prefix(), member, type));
    if (error)
        throw simdjson::simdjson_error(error);
    return out;
}

std::string_view String(simdjson::simdjson_result<sj::value> v, const Position& at,
                        std::string_view member) {
    return Get<std::string_view>(std::move(v), at, member, "a string");
}

int64_t Integer(simdjson::simdjson_result<sj::value> v, const Position& at,
                std::string_view member) {
    return Get<int64_t>(std::move(v), at, member, "an integer");
}

sj::array Array(simdjson::simdjson_result<sj::value> v, const Position& at,
                std::string_view member) {
    return Get<sj::array>(std::move(v), at, member, "an array");
}

sj::object Object(simdjson::simdjson_result<sj::value> v, const Position& at) {
    sj::object out;
    const auto error = v.get(out);
    if (error == simdjson::INCORRECT_TYPE)
        Fail(fmt::format("{} {} is not an object", at.section, at.index));
    if (error)
        throw simdjson::simdjson_error(error);
    return out;
}

// How deep the members the manifest reads sit: in the top object, in a
// bundle or asset object.
constexpr size_t kTopDepth = 1;
constexpr size_t kItemDepth = 3;

// Reads an unknown member's value through, so that broken JSON there is
// refused like anywhere else (simply skipping it would only count brackets).
// `depth` is the nesting of the value's container; the recursion stops at the
// limit every reader of outside JSON keeps.
void SkipValid(simdjson::simdjson_result<sj::value> result, size_t depth, const Position& at) {
    sj::value v = result.value();
    const auto type = v.type().value();
    if ((type == sj::json_type::array || type == sj::json_type::object) &&
        depth >= core::kJsonDepthLimit)
        Fail(fmt::format("{}nesting is deeper than {} levels", at.Prefix(), core::kJsonDepthLimit));
    switch (type) {
        case sj::json_type::array:
            for (auto item : v.get_array())
                SkipValid(item, depth + 1, at);
            break;
        case sj::json_type::object:
            for (auto field : v.get_object()) {
                (void)field.unescaped_key().value();
                SkipValid(field.value(), depth + 1, at);
            }
            break;
        case sj::json_type::string:
            (void)v.get_string().value();
            break;
        case sj::json_type::number:
            (void)v.get_number().value();
            break;
        case sj::json_type::boolean:
            (void)v.get_bool().value();
            break;
        case sj::json_type::null:
            if (!v.is_null())
                throw simdjson::simdjson_error(simdjson::N_ATOM_ERROR);
            break;
    }
}

// Marks a member as seen; a second occurrence is refused so that two readers
// can never disagree about which copy counts.
void Seen(unsigned& mask, unsigned bit, const Position& at, std::string_view member) {
    if (mask & bit)
        Fail(fmt::format("{}duplicate member '{}'", at.Prefix(), member));
    mask |= bit;
}

// Reserving the counted size first keeps the list from growing by copies,
// which would briefly hold the list two or three times over.
template <typename T, typename ParseOne>
void ParseList(sj::array list, Position& at, std::string_view, const char* section,
               std::vector<T>& out, ParseOne parseOne) {
    size_t count = 0;
    if (list.count_elements().get(count) == simdjson::SUCCESS)
        out.reserve(count);
    at = {section, 0};
    for (auto item : list) {
        out.push_back(parseOne(Object(item, at), at));
        ++at.index;
    }
    at = {};
}

}  // namespace

PatchInfo ParsePatch(simdjson::simdjson_result<sj::value> item, const Position& at) {
    sj::object obj;
    if (const auto error = item.get(obj)) {
        if (error == simdjson::INCORRECT_TYPE)
            Fail(fmt::format("{}a patch is not an object", at.Prefix()));
        throw simdjson::simdjson_error(error);
    }
    PatchInfo p;
    unsigned seen = 0;
    for (auto field : obj) {
        const std::string_view key = field.unescaped_key().value();
        if (key == "from") {
            Seen(seen, 1, at, key);
            p.from = String(field.value(), at, key);
        } else if (key == "file") {
            Seen(seen, 2, at, key);
            p.file = String(field.value(), at, key);
        } else if (key == "size") {
            Seen(seen, 4, at, key);
            p.size = Integer(field.value(), at, key);
        } else if (key == "sha256") {
            Seen(seen, 8, at, key);
            p.sha256 = String(field.value(), at, key);
        } else {
            SkipValid(field.value(), kItemDepth + 2, at);
        }
    }
    constexpr const char* kNames[] = {"from", "file", "size", "sha256"};
    for (unsigned bit = 0; bit < 4; ++bit)
        if (!(seen & (1u << bit)))
            Fail(fmt::format("{}patch: missing '{}'", at.Prefix(), kNames[bit]));
    return p;
}

BundleInfo ParseBundle(sj::object obj, const Position& at) {
    BundleInfo b;
    unsigned seen = 0;
    for (auto field : obj) {
        const std::string_view key = field.unescaped_key().value();
        if (key == "name") {
            Seen(seen, 1, at, key);
            b.name = String(field.value(), at, key);
        } else if (key == "file") {
            Seen(seen, 2, at, key);
            b.file = String(field.value(), at, key);
        } else if (key == "size") {
            Seen(seen, 4, at, key);
            b.size = Integer(field.value(), at, key);
        } else if (key == "sha256") {
            Seen(seen, 8, at, key);
            b.sha256 = String(field.value(), at, key);
        } else if (key == "patches") {
            Seen(seen, 16, at, key);
            for (auto item : Array(field.value(), at, key)) {
                if (b.patches.size() == BundleInfo::kMaxPatches)
                    Fail(fmt::format("{}more than {} patches", at.Prefix(),
                                     BundleInfo::kMaxPatches));
                b.patches.push_back(ParsePatch(item, at));
            }
        } else {
            SkipValid(field.value(), kItemDepth, at);
        }
    }
    constexpr const char* kNames[] = {"name", "file", "size", "sha256"};
    for (unsigned bit = 0; bit < 4; ++bit)
        if (!(seen & (1u << bit)))
            Fail(fmt::format("{}missing '{}'", at.Prefix(), kNames[bit]));
    return b;
}

AssetInfo ParseAsset(sj::object obj, const Position& at) {
    AssetInfo a;
    unsigned seen = 0;
    for (auto field : obj) {
        const std::string_view key = field.unescaped_key().value();
        if (key == "address") {
            Seen(seen, 1, at, key);
            a.address = String(field.value(), at, key);
        } else if (key == "bundle") {
            Seen(seen, 2, at, key);
            const int64_t index = Integer(field.value(), at, key);
            a.bundle = index < 0 || index > std::numeric_limits<int32_t>::max()
                           ? -1
                           : static_cast<int32_t>(index);
        } else if (key == "kind") {
            Seen(seen, 4, at, key);
            const std::string_view text = String(field.value(), at, key);
            const auto kind = KindFromText(text);
            if (!kind)
                Fail(fmt::format("{}unknown kind {}", at.Prefix(), QuoteForMessage(text)));
            a.kind = *kind;
        } else if (key == "tags") {
            Seen(seen, 8, at, key);
            for (auto tag : Array(field.value(), at, key))
                a.tags.emplace_back(Get<std::string_view>(tag, at, key, "an array of strings"));
        } else if (key == "sha256") {
            Seen(seen, 16, at, key);
            const std::string_view text = String(field.value(), at, key);
            const auto digest = DigestFromHex(text);
            if (!digest)
                Fail(fmt::format("{}sha256 {} is not 64 lowercase hex digits", at.Prefix(),
                                 QuoteForMessage(text)));
            a.sha256 = *digest;
        } else {
            SkipValid(field.value(), kItemDepth, at);
        }
    }
    constexpr const char* kNames[] = {"address", "bundle", "kind"};
    for (unsigned bit = 0; bit < 3; ++bit)
        if (!(seen & (1u << bit)))
            Fail(fmt::format("{}missing '{}'", at.Prefix(), kNames[bit]));
    if (!a.sha256 && KindNeedsHash(a.kind))
        Fail(fmt::format("{}missing 'sha256' (required for kind '{}')", at.Prefix(),
                         KindText(a.kind)));
    return a;
}

}  // namespace manifest_parts

using namespace manifest_parts;

namespace {

// Manifests shorter than this are parsed on the calling thread.
constexpr size_t kSplitBytes = size_t{1} << 20;

}  // namespace

struct ManifestParser::Impl {
    sj::parser parser;
};

ManifestParser::ManifestParser() : impl_(std::make_unique<Impl>()) {}
ManifestParser::~ManifestParser() = default;
ManifestParser::ManifestParser(ManifestParser&&) noexcept = default;
ManifestParser& ManifestParser::operator=(ManifestParser&&) noexcept = default;

void ManifestParser::Prepare(size_t bytes) {
    // A manifest as the packer writes it has a structural character or
    // value for every four to seven bytes; a list of zeros has one for every
    // byte, so a quarter of the size in zeros faults in what the manifest's
    // index will use (or most of it: a compact one uses more, and faults the
    // rest in as before).
    if (impl_->parser.allocate(bytes + 1) != simdjson::SUCCESS)
        throw std::bad_alloc();
    const size_t values = bytes / 8;
    if (values == 0)
        return;
    std::string zeros;
    zeros.reserve(values * 2 + 1 + simdjson::SIMDJSON_PADDING);
    zeros += '[';
    for (size_t i = 0; i < values; ++i)
        zeros += "0,";
    zeros.back() = ']';
    auto doc = impl_->parser.iterate(zeros.data(), zeros.size(), zeros.capacity());
    (void)doc;
}

void Manifest::ReadJson(std::string_view bytes, size_t padding, unsigned threads,
                        ManifestParser* parser) {
    bool split = false;
    try {
        ReadJsonOnce(bytes, padding, threads, parser, split);
        return;
    } catch (const SplitFailed&) {
    } catch (const PackageFormatError&) {
        if (!split)
            throw;
    }
    *this = Manifest();
    ReadJsonOnce(bytes, padding, 1, parser, split);
}

void Manifest::ReadJsonOnce(std::string_view bytes, size_t padding, unsigned threads,
                            ManifestParser* given, bool& split) {
    static_assert(kParsePadding >= simdjson::SIMDJSON_PADDING);
    // Bytes without room after them are copied into a padded buffer.
    simdjson::padded_string copy;
    if (padding < kParsePadding)
        copy = simdjson::padded_string(bytes.data(), bytes.size());
    const std::string_view in = padding < kParsePadding ? std::string_view(copy) : bytes;
    const size_t room = padding < kParsePadding ? simdjson::SIMDJSON_PADDING : padding;
    sj::parser own;
    sj::parser& parser = given ? given->impl_->parser : own;
    // Long lists still being parsed; each waits for its threads when thrown away.
    std::vector<std::unique_ptr<PendingList>> pending;
    Manifest& m = *this;
    Position at;
    try {
        sj::document doc = parser.iterate(in.data(), in.size(), in.size() + room);
        unsigned seen = 0;
        int64_t format = -1;
        // The cores this process may run on, not the machine's.
        const unsigned usable = std::min(threads, threads::WorkerPool::UsableCores());
        const auto readList = [&](sj::array list, std::string_view key, const char* section,
                                  auto parseOne, auto& out) {
            if (usable > 1 && bytes.size() >= kSplitBytes) {
                split = true;
                pending.push_back(StartSplitList(list, usable, section, out));
            } else {
                ParseList(list, at, key, section, out, parseOne);
            }
        };
        sj::object top;
        if (const auto error = doc.get_object().get(top)) {
            if (error == simdjson::INCORRECT_TYPE)
                Fail("the manifest is not a JSON object");
            throw simdjson::simdjson_error(error);
        }
        for (auto field : top) {
            const std::string_view key = field.unescaped_key().value();
            if (key == "formatVersion") {
                Seen(seen, 1, at, key);
                format = Integer(field.value(), at, key);
                if (format == 1)
                    Fail(
                        "format version 1 has no asset hashes, sequence or expiry: repack the "
                        "package with this version of manna pack");
                if (format != 2 && format != kFormatVersion)
                    Fail(fmt::format("unsupported format version {}", format));
            } else if (key == "package") {
                Seen(seen, 2, at, key);
                m.package_ = String(field.value(), at, key);
            } else if (key == "version") {
                Seen(seen, 4, at, key);
                m.version_ = String(field.value(), at, key);
            } else if (key == "sequence") {
                Seen(seen, 32, at, key);
                m.terms_.sequence = Integer(field.value(), at, key);
                if (m.terms_.sequence < 1 || m.terms_.sequence > ManifestTerms::kMaxSequence)
                    Fail(fmt::format("sequence {} is out of range (1 to 2^53)", m.terms_.sequence));
            } else if (key == "expires") {
                Seen(seen, 64, at, key);
                const std::string_view text = String(field.value(), at, key);
                const auto time = ParseUtcTime(text);
                if (!time)
                    Fail(fmt::format("expires {} is not a time like 2027-12-24T13:00:00Z",
                                     QuoteForMessage(text)));
                m.terms_.expiresAt = *time;
            } else if (key == "rolloutBasisPoints") {
                // Optional: absent, every device takes the version.
                Seen(seen, 128, at, key);
                const int64_t share = Integer(field.value(), at, key);
                if (share < 0 || share > ManifestTerms::kFullRollout)
                    Fail(fmt::format("rolloutBasisPoints {} is out of range (0 to {})", share,
                                     ManifestTerms::kFullRollout));
                m.terms_.rolloutBasisPoints = static_cast<int32_t>(share);
            } else if (key == "bundles") {
                Seen(seen, 8, at, key);
                readList(Array(field.value(), at, key), key, "bundle", ParseBundle, m.bundles_);
            } else if (key == "assets") {
                Seen(seen, 16, at, key);
                readList(Array(field.value(), at, key), key, "asset", ParseAsset, m.assets_);
            } else {
                SkipValid(field.value(), kTopDepth, at);
            }
        }
        for (auto& list : pending)
            list->Finish();
        const char* rest = nullptr;
        if (doc.current_location().get(rest) == simdjson::SUCCESS)
            Fail("malformed JSON: content after the manifest object");
        constexpr const char* kNames[] = {"formatVersion", "package",  "version", "bundles",
                                          "assets",        "sequence", "expires"};
        for (unsigned bit = 0; bit < 7; ++bit)
            if (!(seen & (1u << bit)))
                Fail(fmt::format("missing '{}'", kNames[bit]));
        // Format 2 had no patches: the member was an unknown one there.
        if (format == 2)
            for (auto& bundle : m.bundles_)
                bundle.patches.clear();
    } catch (const simdjson::simdjson_error& e) {
        Fail(fmt::format("{}malformed JSON: {}", at.Prefix(), simdjson::error_message(e.error())));
    }
}

}  // namespace manna::assets

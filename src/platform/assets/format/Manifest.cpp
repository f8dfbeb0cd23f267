#include "platform/assets/format/Manifest.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/assets/format/Sha256.h"
#include "platform/assets/format/UtcTime.h"
#include "platform/assets/trust/Signature.h"
#include "platform/core/JsonDepth.h"
#include "platform/threads/WorkerPool.h"

namespace manna::assets {

namespace sj = simdjson::ondemand;

namespace {

constexpr int64_t kMaxSize = int64_t{1} << 53;  // exact in every JSON reader

constexpr std::string_view kKindTexts[] = {"text", "bytes", "scene", "ui", "font"};

[[noreturn]] void Fail(std::string reason) {
    throw PackageFormatError(std::move(reason));
}

void CheckBundle(size_t i, const BundleInfo& b) {
    if (auto bad = CheckBundleName(b.name))
        Fail(fmt::format("bundle {}: {}", i, *bad));
    if (auto bad = CheckBundleFileName(b.file))
        Fail(fmt::format("bundle {}: {}", i, *bad));
    if (b.size < 0 || b.size > kMaxSize)
        Fail(fmt::format("bundle {}: size {} is out of range", i, b.size));
    if (!IsSha256Hex(b.sha256))
        Fail(fmt::format("bundle {}: sha256 {} is not 64 lowercase hex digits", i,
                         QuoteForMessage(b.sha256)));
}

void CheckAsset(size_t i, const AssetInfo& a, size_t bundleCount) {
    if (auto bad = CheckAddress(a.address))
        Fail(fmt::format("asset {}: {}", i, *bad));
    if (a.bundle < 0 || static_cast<size_t>(a.bundle) >= bundleCount)
        Fail(fmt::format("asset {}: bundle index {} is out of range (the manifest has {} bundles)",
                         i, a.bundle, bundleCount));
    if (!KindFromText(KindText(a.kind)))
        Fail(fmt::format("asset {}: unknown kind {}", i, static_cast<int32_t>(a.kind)));
    if (!a.sha256 && KindNeedsHash(a.kind))
        Fail(fmt::format("asset {}: missing 'sha256' (required for kind '{}')", i,
                         KindText(a.kind)));
    for (const auto& tag : a.tags)
        if (auto bad = CheckTag(tag))
            Fail(fmt::format("asset {}: {}", i, *bad));
}

// Where the parse is, so a JSON error can name the element it broke in.
struct Position {
    const char* section = nullptr;  // "bundle", "asset" or null at top level
    size_t index = 0;
    std::string Prefix() const {
        return section ? fmt::format("{} {}: ", section, index) : std::string();
    }
};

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

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += fmt::format("\\u{:04x}", u);
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

std::string ToString(AssetKind kind) {
    switch (kind) {
        case AssetKind::Text:
            return "Text";
        case AssetKind::Bytes:
            return "Bytes";
        case AssetKind::SceneTemplate:
            return "SceneTemplate";
        case AssetKind::UiPackage:
            return "UiPackage";
        case AssetKind::Font:
            return "Font";
    }
    return std::to_string(static_cast<int32_t>(kind));
}

std::string_view KindText(AssetKind kind) {
    const auto i = static_cast<int32_t>(kind);
    return i >= 0 && i < static_cast<int32_t>(std::size(kKindTexts)) ? kKindTexts[i]
                                                                     : std::string_view();
}

std::optional<AssetKind> KindFromText(std::string_view text) {
    for (size_t i = 0; i < std::size(kKindTexts); ++i)
        if (kKindTexts[i] == text)
            return static_cast<AssetKind>(i);
    return std::nullopt;
}

bool KindNeedsHash(AssetKind kind) {
    return kind != AssetKind::Text && kind != AssetKind::SceneTemplate;
}

bool AssetInfo::HasTag(std::string_view tag) const {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

Manifest Manifest::Parse(std::string_view bytes) {
    Manifest m;
    m.ReadJson(bytes, 0, 1);
    // The JSON copy and the parser's buffers are gone by now, so indexing
    // does not add to the parse's peak memory.
    m.Index();
    return m;
}

namespace {

// Manifests shorter than this are parsed on the calling thread, and lists
// shorter than this indexed on it.
constexpr size_t kSplitBytes = size_t{1} << 20;
constexpr size_t kSplitAssets = 16384;
constexpr unsigned kParseThreads = 4;

// A job run on a thread of its own when asked to and one is to be had, on
// the caller's thread in Finish otherwise. Finish waits for it and rethrows
// what it threw; a Beside left without Finish (the caller threw) still waits.
class Beside {
public:
    template <typename Job>
    Beside(bool onThread, Job job) : job_(std::move(job)) {
        if (!onThread)
            return;
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // Run by Finish instead.
        }
    }
    ~Beside() {
        if (thread_.joinable())
            thread_.join();
    }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;

    void Finish() {
        if (thread_.joinable())
            thread_.join();
        else
            Run();
        if (failure_)
            std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    void Run() {
        try {
            job_();
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    std::function<void()> job_;
    std::exception_ptr failure_;
    std::thread thread_;
};

// Thrown when a split parse meets anything unexpected; the list is then
// parsed again on one thread, which reports the first error as always.
struct SplitFailed {};

// A run of consecutive items of a list: from the first one's text to the
// last one's, separators included.
struct ItemRun {
    const char* begin = nullptr;
    const char* end = nullptr;
    size_t first = 0;
    size_t count = 0;
};

// Runs this long keep each parsing thread's copy and parser buffers small
// (tens of KiB, reused from run to run) instead of a copy of the whole list.
constexpr size_t kRunItems = 256;

// Parses one run into out[run.first, run.first + run.count); `wrapped` and
// `parser` are the calling thread's, kept from one run to the next.
template <typename T, typename ParseOne>
void ParseItemRun(const ItemRun& run, const char* section, ParseOne parseOne, std::string& wrapped,
                  sj::parser& parser, T* out) {
    const size_t length = static_cast<size_t>(run.end - run.begin) + 2;
    if (wrapped.capacity() < length + simdjson::SIMDJSON_PADDING)
        wrapped.reserve(length + simdjson::SIMDJSON_PADDING);
    wrapped.assign(1, '[');
    wrapped.append(run.begin, run.end);
    wrapped += ']';
    sj::document doc = parser.iterate(wrapped.data(), wrapped.size(), wrapped.capacity());
    sj::array list;
    if (doc.get_array().get(list))
        throw SplitFailed{};
    Position at{section, run.first};
    size_t parsed = 0;
    for (auto item : list) {
        if (parsed == run.count)
            throw SplitFailed{};
        sj::object obj;
        if (item.get_object().get(obj))
            throw SplitFailed{};
        out[run.first + parsed++] = parseOne(obj, at);
        ++at.index;
    }
    const char* rest = nullptr;
    if (parsed != run.count || doc.current_location().get(rest) == simdjson::SUCCESS)
        throw SplitFailed{};
}

// Runs work(t) for t in [0, threads) at once, t = 0 on this thread. When no
// more threads are to be had, the later ones are not run: work shares its
// items out as it goes, or leaves nothing undone when one is missing.
template <typename Work>
void OnThreads(unsigned threads, Work work) {
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work, t);
        } catch (const std::system_error&) {
            break;
        }
    }
    work(0u);
    for (auto& h : helpers)
        h.join();
}

// Writes into every page of [begin, begin + bytes) on several threads. A
// list of a hundred thousand records is fresh memory, and constructing it on
// one thread spent most of its time faulting the pages in one by one; a page
// no thread reached is faulted in by the construction as before.
void FaultInParallel(void* begin, size_t bytes, unsigned threads) {
    constexpr size_t kPage = 4096;
    auto* bytesAt = static_cast<volatile char*>(begin);
    OnThreads(threads, [&](unsigned t) {
        const size_t from = bytes * t / threads, to = bytes * (t + 1) / threads;
        for (size_t at = from; at < to; at += kPage)
            bytesAt[at] = 0;
    });
}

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

template <typename T, typename ParseOne>
class SplitList final : public PendingList {
public:
    SplitList(sj::array list, unsigned threads, const char* section, ParseOne parseOne,
              std::vector<T>& out)
        : section_(section), parseOne_(parseOne), out_(out) {
        size_t count = 0;
        for (auto item : list) {
            sj::object obj;
            std::string_view text;
            if (item.get_object().get(obj) || obj.raw_json().get(text))
                throw SplitFailed{};
            if (count % kRunItems == 0)
                runs_.push_back({text.data(), nullptr, count, 0});
            runs_.back().end = text.data() + text.size();
            ++runs_.back().count;
            ++count;
        }
        if (count < threads * size_t{1024})
            threads = 1;
        out.reserve(count);
        if (threads > 1)
            FaultInParallel(out.data(), count * sizeof(T), threads);
        out.resize(count);
        for (unsigned t = 1; t < threads; ++t) {
            try {
                helpers_.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;  // Finish takes its runs
            }
        }
    }
    ~SplitList() override {
        failed_ = true;
        Join();
    }

    void Finish() override {
        Work();
        Join();
        if (failed_)
            throw SplitFailed{};
    }

private:
    void Work() {
        std::string wrapped;
        sj::parser parser;
        try {
            for (size_t r = next_++; r < runs_.size() && !failed_; r = next_++)
                ParseItemRun(runs_[r], section_, parseOne_, wrapped, parser, out_.data());
        } catch (...) {
            failed_ = true;
        }
    }
    void Join() {
        for (auto& h : helpers_)
            if (h.joinable())
                h.join();
    }

    const char* section_;
    ParseOne parseOne_;
    std::vector<T>& out_;
    std::vector<ItemRun> runs_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::vector<std::thread> helpers_;
};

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
                pending.push_back(
                    std::make_unique<SplitList<std::decay_t<decltype(out[0])>, decltype(parseOne)>>(
                        list, usable, section, parseOne, out));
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
                if (format != kFormatVersion)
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
    } catch (const simdjson::simdjson_error& e) {
        Fail(fmt::format("{}malformed JSON: {}", at.Prefix(), simdjson::error_message(e.error())));
    }
}

Manifest Manifest::Build(std::string package, std::string version, std::vector<BundleInfo> bundles,
                         std::vector<AssetInfo> assets, ManifestTerms terms) {
    Manifest m;
    m.package_ = std::move(package);
    m.version_ = std::move(version);
    m.terms_ = terms;
    m.bundles_ = std::move(bundles);
    m.assets_ = std::move(assets);
    m.Index();
    return m;
}

namespace {
uint64_t HashName(std::string_view name) {
    return std::hash<std::string_view>()(name);
}
}  // namespace

template <typename Key>
bool Manifest::NameIndex::Build(size_t count, Key key, int32_t& duplicate) {
    size_t size = 16;
    while (size < count * 2)
        size *= 2;
    slots_.assign(size, Slot{});
    const size_t mask = size - 1;
    for (size_t i = 0; i < count; ++i) {
        const std::string_view name = key(i);
        const uint64_t hash = HashName(name);
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.indexPlusOne == 0) {
                slot = {static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(i + 1)};
                break;
            }
            if (slot.hash == static_cast<uint32_t>(hash >> 32) &&
                key(slot.indexPlusOne - 1) == name) {
                duplicate = static_cast<int32_t>(i);
                return false;
            }
        }
    }
    return true;
}

template <typename Key>
int32_t Manifest::NameIndex::Find(std::string_view name, Key key) const {
    if (slots_.empty())
        return -1;
    const uint64_t hash = HashName(name);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.indexPlusOne == 0)
            return -1;
        if (slot.hash == static_cast<uint32_t>(hash >> 32) && key(slot.indexPlusOne - 1) == name)
            return static_cast<int32_t>(slot.indexPlusOne - 1);
    }
}

void Manifest::Index() {
    if (auto bad = CheckPackageName(package_))
        Fail(*bad);
    if (auto bad = CheckVersion(version_))
        Fail(*bad);
    if (terms_.sequence < 1 || terms_.sequence > ManifestTerms::kMaxSequence)
        Fail(fmt::format("sequence {} is out of range (1 to 2^53)", terms_.sequence));
    if (!ParseUtcTime(FormatUtcTime(terms_.expiresAt)))
        Fail(fmt::format("expiry {} is out of range", terms_.expiresAt));
    // Long lists check their bundles and build their address index on two
    // more threads meanwhile; the errors keep their order (bundles, assets,
    // then duplicate addresses).
    const bool beside = assets_.size() + bundles_.size() >= kSplitAssets;
    Beside bundles(beside, [this] {
        for (size_t i = 0; i < bundles_.size(); ++i)
            CheckBundle(i, bundles_[i]);
        int32_t duplicate = -1;
        if (!byFile_.Build(
                bundles_.size(), [this](size_t i) -> std::string_view { return bundles_[i].file; },
                duplicate))
            Fail(fmt::format("bundle {}: duplicate file name {}", duplicate,
                             QuoteForMessage(bundles_[duplicate].file)));
    });
    int32_t duplicateAddress = -1;
    bool addressesUnique = true;
    Beside addresses(beside, [&] {
        addressesUnique = byAddress_.Build(
            assets_.size(), [this](size_t i) -> std::string_view { return assets_[i].address; },
            duplicateAddress);
    });
    std::exception_ptr assetFailure;
    try {
        byTag_.clear();
        for (size_t i = 0; i < assets_.size(); ++i) {
            const AssetInfo& a = assets_[i];
            CheckAsset(i, a, bundles_.size());
            for (const auto& tag : a.tags) {
                auto& list = byTag_[tag];
                // A tag listed twice on one asset still lists the asset once.
                if (list.empty() || list.back() != static_cast<int32_t>(i))
                    list.push_back(static_cast<int32_t>(i));
            }
        }
    } catch (...) {
        assetFailure = std::current_exception();
    }
    bundles.Finish();
    if (assetFailure)
        std::rethrow_exception(assetFailure);
    addresses.Finish();
    if (!addressesUnique)
        Fail(fmt::format("asset {}: duplicate address {}", duplicateAddress,
                         QuoteForMessage(assets_[duplicateAddress].address)));
}

namespace {

std::string ManifestFileFor(std::string_view package, std::string_view version) {
    return package.empty() || version.empty() ? std::string("manifest")
                                              : ManifestFileName(package, version);
}

[[noreturn]] void FailLoad(std::string_view package, std::string_view version,
                           std::string_view reason) {
    throw PackageFormatError(
        fmt::format("Failed to load manifest '{}': {}", ManifestFileFor(package, version), reason));
}

}  // namespace

void Manifest::CheckSignature(std::string_view bytes, std::string_view signature,
                              const PublicKey& key, std::string_view expectedPackage,
                              std::string_view expectedVersion) {
    if (signature.size() != kSignatureSize)
        FailLoad(expectedPackage, expectedVersion,
                 fmt::format("signature is {} bytes, not {}", signature.size(), kSignatureSize));
    if (!key.Verify(bytes, signature))
        FailLoad(expectedPackage, expectedVersion, "signature does not match");
}

Manifest Manifest::ParseExpected(std::string_view bytes, std::string_view expectedPackage,
                                 std::string_view expectedVersion, size_t padding,
                                 ManifestParser* parser) {
    Manifest m;
    try {
        m.ReadJson(bytes, padding, kParseThreads, parser);
        m.Index();
    } catch (const PackageFormatError& e) {
        FailLoad(expectedPackage, expectedVersion, e.what());
    }
    if ((!expectedPackage.empty() && m.package_ != expectedPackage) ||
        (!expectedVersion.empty() && m.version_ != expectedVersion))
        FailLoad(expectedPackage, expectedVersion,
                 fmt::format("manifest is for package {} version {}", QuoteForMessage(m.package_),
                             QuoteForMessage(m.version_)));
    return m;
}

Manifest Manifest::LoadVerified(std::string_view bytes, std::string_view signature,
                                const PublicKey& key, std::string_view expectedPackage,
                                std::string_view expectedVersion) {
    // The signature first: unverified bytes are not even parsed here.
    CheckSignature(bytes, signature, key, expectedPackage, expectedVersion);
    return ParseExpected(bytes, expectedPackage, expectedVersion);
}

std::string Manifest::Serialize() const {
    std::string out;
    out.reserve(320 + bundles_.size() * 192 + assets_.size() * 96);
    out += "{\n  \"formatVersion\": ";
    out += std::to_string(kFormatVersion);
    out += ",\n  \"package\": ";
    AppendJsonString(out, package_);
    out += ",\n  \"version\": ";
    AppendJsonString(out, version_);
    out += ",\n  \"sequence\": ";
    out += std::to_string(terms_.sequence);
    out += ",\n  \"expires\": ";
    AppendJsonString(out, FormatUtcTime(terms_.expiresAt));
    out += ",\n  \"bundles\": [";
    for (size_t i = 0; i < bundles_.size(); ++i) {
        const auto& b = bundles_[i];
        out += i == 0 ? "\n    {\"name\": " : ",\n    {\"name\": ";
        AppendJsonString(out, b.name);
        out += ", \"file\": ";
        AppendJsonString(out, b.file);
        out += ", \"size\": ";
        out += std::to_string(b.size);
        out += ", \"sha256\": ";
        AppendJsonString(out, b.sha256);
        out += '}';
    }
    out += bundles_.empty() ? "],\n  \"assets\": [" : "\n  ],\n  \"assets\": [";
    for (size_t i = 0; i < assets_.size(); ++i) {
        const auto& a = assets_[i];
        out += i == 0 ? "\n    {\"address\": " : ",\n    {\"address\": ";
        AppendJsonString(out, a.address);
        out += ", \"bundle\": ";
        out += std::to_string(a.bundle);
        out += ", \"kind\": ";
        AppendJsonString(out, KindText(a.kind));
        if (a.sha256) {
            out += ", \"sha256\": ";
            AppendJsonString(out, ToHex(a.sha256->data(), a.sha256->size()));
        }
        out += ", \"tags\": [";
        for (size_t t = 0; t < a.tags.size(); ++t) {
            if (t > 0)
                out += ", ";
            AppendJsonString(out, a.tags[t]);
        }
        out += "]}";
    }
    out += assets_.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

const AssetInfo* Manifest::FindAsset(std::string_view address) const {
    const int32_t i = byAddress_.Find(address);
    return i < 0 ? nullptr : &assets_[i];
}

std::vector<const AssetInfo*> Manifest::AssetsWithTag(std::string_view tag) const {
    std::vector<const AssetInfo*> out;
    const auto it = byTag_.find(std::string(tag));
    if (it == byTag_.end())
        return out;
    out.reserve(it->second.size());
    for (int32_t i : it->second)
        out.push_back(&assets_[i]);
    return out;
}

const BundleInfo* Manifest::FindBundleFile(std::string_view file) const {
    const int32_t i =
        byFile_.Find(file, [this](size_t i) -> std::string_view { return bundles_[i].file; });
    return i < 0 ? nullptr : &bundles_[i];
}

}  // namespace manna::assets

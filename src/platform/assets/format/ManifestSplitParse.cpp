// The split parallel parse of a long bundle or asset list.
#include <atomic>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/assets/format/ManifestParts.h"

namespace manna::assets::manifest_parts {

namespace {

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

std::unique_ptr<PendingList> StartSplitList(sj::array list, unsigned threads, const char* section,
                                            std::vector<BundleInfo>& out) {
    return std::make_unique<SplitList<BundleInfo, decltype(&ParseBundle)>>(list, threads, section,
                                                                           &ParseBundle, out);
}

std::unique_ptr<PendingList> StartSplitList(sj::array list, unsigned threads, const char* section,
                                            std::vector<AssetInfo>& out) {
    return std::make_unique<SplitList<AssetInfo, decltype(&ParseAsset)>>(list, threads, section,
                                                                         &ParseAsset, out);
}

}  // namespace manna::assets::manifest_parts

// Time and heap allocations per analytics commit in steady state: the pooled
// record against building the same text from scratch with the JSON library.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <nlohmann/json.hpp>

#include "analytics/MobileAnalytics.h"
#include "bridge/MobileBase.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

// Counting replacements of the global allocation functions, over malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using MobileApp::Analytics::MobileAnalytics;
using MobileApp::Analytics::StringMap;

const StringMap& ThreeEntries() {
    static const StringMap map{{"mode", "daily"}, {"scene", "quiz"}, {"attempt", "2"}};
    return map;
}

void InitFacadeOnce() {
    static const bool done = [] {
        MobileApp::MobileBase::Init(true);
        return true;
    }();
    (void)done;
}

// The pooled record: taken from the pool, filled, its text written into the
// record's own buffer and handed to the (empty) host, then pooled again.
void Track512Commit(benchmark::State& state) {
    InitFacadeOnce();
    const auto& map = ThreeEntries();
    for (int i = 0; i < 16; ++i)
        MobileAnalytics::Track512Commit("level_start", "3", "normal", map);
    const uint64_t before = g_allocations.load();
    for (auto _ : state)
        MobileAnalytics::Track512Commit("level_start", "3", "normal", map);
    state.counters["allocs_per_commit"] = benchmark::Counter(
        static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(Track512Commit);

// The same text built from scratch each time: a new object, its members set
// in the same order, and the indented text as a new string.
void Track512FromScratch(benchmark::State& state) {
    const auto& map = ThreeEntries();
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        nlohmann::ordered_json object;
        object["eventName"] = "level_start";
        object["eb_key1"] = "3";
        object["eb_key2"] = "normal";
        for (const auto& [key, value] : map)
            if (value && !object.contains(key))
                object[key] = *value;
        auto text = object.dump(2);
        benchmark::DoNotOptimize(text);
    }
    state.counters["allocs_per_commit"] = benchmark::Counter(
        static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(Track512FromScratch);

}  // namespace

BENCHMARK_MAIN();

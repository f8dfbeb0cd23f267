#include "platform/assets/module/AssetBytes.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define MANNA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define MANNA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define MANNA_POISON(p, n) ((void)(p), (void)(n))
#define MANNA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace manna::assets {

namespace {

// Eight classes per doubling above kMinKept, so a buffer is at most an
// eighth larger than asked for.
constexpr int kFirstExponent = std::bit_width(AssetBytes::kMinKept) - 1;
constexpr int kStepShift = 3;
constexpr size_t kClasses = size_t{std::bit_width(AssetBytes::kMaxKept) - 1 - kFirstExponent}
                            << kStepShift;

struct SizeClass {
    size_t index;
    size_t capacity;
};

// kMinKept < size <= kMaxKept.
SizeClass ClassOf(size_t size) {
    const int exponent = std::bit_width(size - 1) - 1;
    const int shift = exponent - kStepShift;
    const size_t base = size_t{1} << exponent;
    const size_t within = (size - base + (size_t{1} << shift) - 1) >> shift;  // 1..8
    return {(static_cast<size_t>(exponent - kFirstExponent) << kStepShift) + within - 1,
            base + (within << shift)};
}

size_t CapacityOf(size_t index) {
    const int exponent = kFirstExponent + static_cast<int>(index >> kStepShift);
    return (size_t{1} << exponent) + (((index & 7) + 1) << (exponent - kStepShift));
}

// A thread's released buffers by class, each linked to the next through its
// first bytes.
struct Kept {
    char* head[kClasses] = {};
    uint8_t count[kClasses] = {};
    size_t bytes = 0;
    ~Kept();
};

// Set once the thread's Kept is destroyed (at its exit): releases after that,
// such as those of static destructors, go straight back to the heap.
thread_local constinit bool tGone = false;
thread_local Kept tKept;

char* Next(char* bytes) {
    char* next = nullptr;
    std::memcpy(&next, bytes, sizeof next);
    return next;
}

Kept::~Kept() {
    tGone = true;
    for (size_t i = 0; i < kClasses; ++i) {
        for (char* bytes = head[i]; bytes;) {
            MANNA_UNPOISON(bytes, CapacityOf(i));
            char* next = Next(bytes);
            delete[] bytes;
            bytes = next;
        }
    }
}

}  // namespace

AssetBytes::Ptr AssetBytes::Take(size_t size) {
    if (size <= kMinKept || size > kMaxKept)
        return Ptr(new char[size], Release{0});
    const SizeClass c = ClassOf(size);
    if (!tGone) {
        Kept& kept = tKept;
        if (char* bytes = kept.head[c.index]) {
            MANNA_UNPOISON(bytes, c.capacity);
            kept.head[c.index] = Next(bytes);
            --kept.count[c.index];
            kept.bytes -= c.capacity;
            return Ptr(bytes, Release{c.capacity});
        }
    }
    return Ptr(new char[c.capacity], Release{c.capacity});
}

void AssetBytes::Release::operator()(char* bytes) const {
    if (capacity == 0 || tGone) {
        delete[] bytes;
        return;
    }
    const SizeClass c = ClassOf(capacity);
    Kept& kept = tKept;
    if (kept.count[c.index] >= kKeptPerClass || kept.bytes + capacity > kKeptPerThread) {
        delete[] bytes;
        return;
    }
    std::memcpy(bytes, &kept.head[c.index], sizeof(char*));
    kept.head[c.index] = bytes;
    ++kept.count[c.index];
    kept.bytes += capacity;
    // Kept storage is not to be touched until handed out again.
    MANNA_POISON(bytes + sizeof(char*), capacity - sizeof(char*));
}

size_t AssetBytes::KeptByThisThread() {
    return tGone ? 0 : tKept.bytes;
}

}  // namespace manna::assets

#pragma once
// Storage for the bytes of loaded assets. A game releases assets and loads
// others of like sizes all the time; through malloc every such buffer above
// its small-size caches goes through its shared bins (a lock, and coalescing
// with neighbours) on each load and each release. Released storage of
// 1 KiB to 64 KiB is instead kept by the releasing thread, a few buffers of
// each size class and a bounded total, and handed out again by the next
// loads of that thread. Storage is never zero-filled: the caller fills all of
// it. Any thread; nothing is shared between threads.

#include <cstddef>
#include <memory>

namespace manna::assets {

class AssetBytes {
public:
    // Gives back storage of `capacity` bytes (0: plain storage of new[]).
    struct Release {
        size_t capacity = 0;
        void operator()(char* bytes) const;
    };
    using Ptr = std::unique_ptr<char[], Release>;

    // Room for at least `size` bytes.
    static Ptr Take(size_t size);
    // Storage made with new[] elsewhere, released with delete[].
    static Ptr Adopt(std::unique_ptr<char[]> bytes) { return Ptr(bytes.release(), Release{0}); }

    // What the calling thread keeps for reuse, in bytes (tests).
    static size_t KeptByThisThread();

    static constexpr size_t kMinKept = 1024;       // smaller: malloc's own caches serve
    static constexpr size_t kMaxKept = 64 * 1024;  // larger: the copy dwarfs malloc
    static constexpr size_t kKeptPerClass = 4;
    static constexpr size_t kKeptPerThread = 256 * 1024;

    AssetBytes() = delete;
};

}  // namespace manna::assets

#pragma once
// Storage for big tables read at random positions (a lookup per load over
// hundreds of thousands of slots): asked of the kernel in large pages where
// it offers them, so that a lookup seldom misses the address translation
// cache as well as the data cache. Falls back to ordinary pages.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace manna::assets {

template <typename T>
struct LargePageAllocator {
    using value_type = T;
    static constexpr size_t kLargePage = size_t{2} << 20;

    LargePageAllocator() = default;
    template <typename U>
    LargePageAllocator(const LargePageAllocator<U>&) {}

    static size_t MappedSize(size_t n) {
        return (n * sizeof(T) + kLargePage - 1) & ~(kLargePage - 1);
    }

    T* allocate(size_t n) {
        if (n * sizeof(T) < kLargePage)
            return static_cast<T*>(::operator new(n * sizeof(T)));
        const size_t size = MappedSize(n);
        // Mapped one large page more, so that an aligned range of `size` lies in it.
        void* mapped = ::mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<uintptr_t>(mapped);
        const uintptr_t aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
        if (aligned > start)
            ::munmap(mapped, aligned - start);
        if (const uintptr_t end = start + size + kLargePage; end > aligned + size)
            ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
#ifdef MADV_HUGEPAGE
        ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
        return reinterpret_cast<T*>(aligned);
    }
    void deallocate(T* p, size_t n) {
        if (n * sizeof(T) < kLargePage)
            ::operator delete(p);
        else
            ::munmap(p, MappedSize(n));
    }
    template <typename U>
    bool operator==(const LargePageAllocator<U>&) const {
        return true;
    }
};

}  // namespace manna::assets

#pragma once
// The manifest's lookup of assets by address. The addresses lie one after
// another in one buffer, and each slot of an open-addressing table carries a
// fingerprint of its address's hash, the asset's index and where its address
// lies: a lookup touches one slot and, unless another address there shares the
// fingerprint, the bytes of the one address it then compares. A random lookup
// among many assets thus costs two cache misses, not the four of a table of
// indexes into records that keep their addresses on the heap.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/assets/format/LargePageAllocator.h"

namespace manna::assets {

class AddressIndex {
public:
    // Indexes count addresses (address(i) for i in [0, count)). False, with
    // `duplicate` set to the later index, at the first address seen twice.
    // Throws PackageFormatError when the addresses total 4 GiB or more.
    template <typename Address>
    bool Build(size_t count, Address address, int32_t& duplicate);

    // The index of the asset with this address; -1 when none has it.
    int32_t Find(std::string_view address) const { return Find(address, Hash(address), nullptr); }

    // A load hashes its address once and uses the hash for every lookup of
    // it: this table, and the tables by slot kept beside it (the same hash
    // function serves the resource module's asset cache too).
    static uint64_t Hash(std::string_view address);
    // Like Find, for the address's Hash; `slot` (when not null and found) is
    // where it lies, in [0, SlotCount()).
    int32_t Find(std::string_view address, uint64_t hash, size_t* slot) const;
    // Slots of the table, a power of two (0 while empty). A table of the same
    // size by slot position keeps each record where its address's slot is.
    size_t SlotCount() const { return slots_.size(); }
    // The slot a lookup of this hash probes first (it lies there or a few
    // slots on); valid only while SlotCount() > 0.
    size_t FirstSlot(uint64_t hash) const { return hash & (slots_.size() - 1); }
    // Starts fetching that slot into the cache, so the miss overlaps with
    // work done before the lookup.
    void Prefetch(uint64_t hash) const {
        if (!slots_.empty())
            __builtin_prefetch(&slots_[FirstSlot(hash)]);
    }
    // What a slot keeps of its address's hash; a lookup compares the address
    // itself only where this matches.
    static uint32_t Fingerprint(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
    // Where the address of the asset at `slot` lies (slot < SlotCount()). A
    // caller keeping its own record by slot copies it there, so that a load
    // fetches that record's line alone, not this table's slot too; it stays
    // valid for the life of this index.
    struct Location {
        uint32_t indexPlusOne = 0;  // 0: no asset at the slot
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    Location LocationAt(size_t slot) const {
        const Slot& s = slots_[slot];
        return {s.indexPlusOne, s.offset, s.length};
    }
    // The index of the asset at `at` when its address is this one, -1
    // otherwise.
    int32_t IndexAt(const Location& at, std::string_view address) const {
        return at.indexPlusOne != 0 && At(at.offset, at.length) == address
                   ? static_cast<int32_t>(at.indexPlusOne - 1)
                   : -1;
    }
    // Starts fetching the address bytes at `at`, for an IndexAt that can
    // wait.
    void PrefetchAddress(const Location& at) const {
        __builtin_prefetch(bytes_.data() + at.offset);
        if (at.length > 0)
            __builtin_prefetch(bytes_.data() + at.offset + at.length - 1);  // a line further on
    }

private:
    bool Insert(std::string_view address, uint32_t index, uint64_t offset);
    std::string_view At(uint32_t offset, uint32_t length) const {
        return {bytes_.data() + offset, length};
    }

    struct Slot {
        uint32_t fingerprint = 0;
        uint32_t indexPlusOne = 0;  // 0: empty
        uint32_t offset = 0;        // of the address in bytes_
        uint32_t length = 0;
    };
    // Both read at random on every load: in large pages where the kernel
    // offers them.
    std::vector<char, LargePageAllocator<char>> bytes_;
    std::vector<Slot, LargePageAllocator<Slot>> slots_;
};

template <typename Address>
bool AddressIndex::Build(size_t count, Address address, int32_t& duplicate) {
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i)
        total += address(i).size();
    bytes_.assign(total, 0);
    size_t size = 16;
    while (size < count * 2)
        size *= 2;
    slots_.assign(size, Slot{});
    uint64_t offset = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::string_view name = address(i);
        if (!Insert(name, static_cast<uint32_t>(i), offset)) {
            duplicate = static_cast<int32_t>(i);
            return false;
        }
        offset += name.size();
    }
    return true;
}

}  // namespace manna::assets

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

namespace manna::assets {

class AddressIndex {
public:
    // Indexes count addresses (address(i) for i in [0, count)). False, with
    // `duplicate` set to the later index, at the first address seen twice.
    // Throws PackageFormatError when the addresses total 4 GiB or more.
    template <typename Address>
    bool Build(size_t count, Address address, int32_t& duplicate);

    // The index of the asset with this address; -1 when none has it.
    int32_t Find(std::string_view address) const;

private:
    bool Insert(std::string_view address, uint32_t index, uint64_t offset);
    std::string_view At(uint32_t offset, uint32_t length) const {
        return {bytes_.get() + offset, length};
    }

    struct Slot {
        uint32_t fingerprint = 0;
        uint32_t indexPlusOne = 0;  // 0: empty
        uint32_t offset = 0;        // of the address in bytes_
        uint32_t length = 0;
    };
    std::unique_ptr<char[]> bytes_;
    std::vector<Slot> slots_;
};

template <typename Address>
bool AddressIndex::Build(size_t count, Address address, int32_t& duplicate) {
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i)
        total += address(i).size();
    bytes_ = std::make_unique_for_overwrite<char[]>(total);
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

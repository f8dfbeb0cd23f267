#include "platform/assets/format/AddressIndex.h"

#include <cstring>
#include <functional>
#include <limits>

#include "platform/assets/format/PackageVersion.h"

namespace manna::assets {

uint64_t AddressIndex::Hash(std::string_view address) {
    return std::hash<std::string_view>()(address);
}

bool AddressIndex::Insert(std::string_view address, uint32_t index, uint64_t offset) {
    // Offsets and lengths are 32 bits wide, which no real manifest comes near.
    if (offset + address.size() > std::numeric_limits<uint32_t>::max())
        throw PackageFormatError("the asset addresses take 4 GiB or more");
    const uint64_t hash = Hash(address);
    const uint32_t fingerprint = Fingerprint(hash);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.indexPlusOne == 0) {
            std::memcpy(bytes_.data() + offset, address.data(), address.size());
            slot = {fingerprint, index + 1, static_cast<uint32_t>(offset),
                    static_cast<uint32_t>(address.size())};
            return true;
        }
        if (slot.fingerprint == fingerprint && At(slot.offset, slot.length) == address)
            return false;
    }
}

int32_t AddressIndex::Find(std::string_view address, uint64_t hash, size_t* found) const {
    if (slots_.empty())
        return -1;
    const uint32_t fingerprint = Fingerprint(hash);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.indexPlusOne == 0)
            return -1;
        if (slot.fingerprint == fingerprint && At(slot.offset, slot.length) == address) {
            if (found)
                *found = at;
            return static_cast<int32_t>(slot.indexPlusOne - 1);
        }
    }
}

}  // namespace manna::assets

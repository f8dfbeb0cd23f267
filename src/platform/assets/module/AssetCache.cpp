#include "platform/assets/module/AssetCache.h"

#include <algorithm>

namespace manna::assets {

namespace {
constexpr size_t kFirstSlots = 16;
constexpr size_t kMostUsed = 4;     // a slot in this many at most is used
constexpr size_t kFewestUsed = 16;  // and one in this many at least, above kFirstSlots
}  // namespace

size_t AssetCache::IndexOf(std::string_view address, uint64_t tag) const {
    if (size_ == 0)
        return slots_.size();
    const size_t mask = slots_.size() - 1;
    for (size_t i = Home(tag);; i = (i + 1) & mask) {
        const CachedAsset& slot = slots_[i];
        if (slot.tag == 0)
            return slots_.size();
        if (slot.tag == tag && slot.asset->address() == address)
            return i;
    }
}

CachedAsset* AssetCache::Find(std::string_view address, uint64_t hash) {
    const size_t i = IndexOf(address, Tag(hash));
    return i < slots_.size() ? &slots_[i] : nullptr;
}

const CachedAsset* AssetCache::Find(std::string_view address, uint64_t hash) const {
    const size_t i = IndexOf(address, Tag(hash));
    return i < slots_.size() ? &slots_[i] : nullptr;
}

CachedAsset* AssetCache::Find(const Asset& asset) {
    if (size_ == 0)
        return nullptr;
    const uint64_t tag = Tag(asset.addressHash());
    const size_t mask = slots_.size() - 1;
    for (size_t i = Home(tag);; i = (i + 1) & mask) {
        CachedAsset& slot = slots_[i];
        if (slot.tag == 0)
            return nullptr;
        if (slot.asset.get() == &asset)
            return &slot;
    }
}

CachedAsset& AssetCache::Hold(AssetPtr asset) {
    const uint64_t tag = Tag(asset->addressHash());
    if (const size_t i = IndexOf(asset->address(), tag); i < slots_.size())
        return slots_[i];
    if ((size_ + 1) * kMostUsed > slots_.size())
        Rehash(std::max(kFirstSlots, slots_.size() * 2));
    const size_t mask = slots_.size() - 1;
    size_t i = Home(tag);
    while (slots_[i].tag != 0)
        i = (i + 1) & mask;
    slots_[i] = {std::move(asset), 0, tag};
    ++size_;
    return slots_[i];
}

void AssetCache::Rehash(size_t count) {
    std::vector<CachedAsset> old(count);
    slots_.swap(old);
    const size_t mask = slots_.size() - 1;
    for (CachedAsset& slot : old) {
        if (slot.tag == 0)
            continue;
        size_t i = Home(slot.tag);
        while (slots_[i].tag != 0)
            i = (i + 1) & mask;
        slots_[i] = std::move(slot);
    }
}

void AssetCache::Erase(const CachedAsset& entry) {
    EraseAt(static_cast<size_t>(&entry - slots_.data()));
    if (slots_.size() > kFirstSlots && size_ * kFewestUsed < slots_.size())
        Rehash(slots_.size() / 2);
}

void AssetCache::EraseAt(size_t index) {
    // Linear probing without tombstones: each later entry of the run moves
    // into the hole unless that would put it before the slot it belongs in.
    const size_t mask = slots_.size() - 1;
    size_t hole = index;
    for (size_t i = (index + 1) & mask; slots_[i].tag != 0; i = (i + 1) & mask) {
        if (((i - Home(slots_[i].tag)) & mask) >= ((i - hole) & mask)) {
            slots_[hole] = std::move(slots_[i]);
            hole = i;
        }
    }
    slots_[hole] = {};
    --size_;
}

}  // namespace manna::assets

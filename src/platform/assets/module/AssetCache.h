#pragma once
// The resource module's asset cache of one package: the assets loaded and not
// yet released, by address, with their reference counts. Every load looks
// here first, mostly for an address not held, and a load and its release
// add and remove an entry: so the table is open-addressed, each slot holding
// its address's hash (AddressIndex::Hash, which a load has already and an
// Asset keeps) beside the entry, at most a quarter of them used and at least a sixteenth (or the
// first sixteen slots). A lookup reads one slot, mostly an empty one, and an
// entry added or removed is that same slot; nothing is allocated per entry.
// Main thread.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/assets/module/Asset.h"

namespace manna::assets {

struct CachedAsset {
    AssetPtr asset;
    int32_t references = 0;
    uint64_t tag = 0;  // the cache's: 0 in an empty slot
};

class AssetCache {
public:
    // The entry of the address, null when none is held. `hash` is the
    // address's AddressIndex::Hash. Valid until the cache next changes.
    CachedAsset* Find(std::string_view address, uint64_t hash);
    const CachedAsset* Find(std::string_view address, uint64_t hash) const;
    // The entry holding this very asset, null when none does.
    CachedAsset* Find(const Asset& asset);
    // The entry of asset's address: the one held already (whose asset may be
    // another object), or a new one holding `asset` with no references.
    CachedAsset& Hold(AssetPtr asset);
    // Removes an entry that Find or Hold gave.
    void Erase(const CachedAsset& entry);
    // Removes every entry for which drop(entry) is true.
    template <typename Drop>
    void EraseIf(Drop drop);

    size_t size() const { return size_; }

private:
    // A slot's hash with its lowest bit set, so that 0 marks an empty slot;
    // the slot it belongs in follows from the other bits.
    static uint64_t Tag(uint64_t hash) { return hash | 1; }
    size_t Home(uint64_t tag) const { return (tag >> 1) & (slots_.size() - 1); }
    size_t IndexOf(std::string_view address, uint64_t tag) const;  // slots_.size() if absent
    void Rehash(size_t slots);
    void EraseAt(size_t index);

    std::vector<CachedAsset> slots_;
    size_t size_ = 0;
};

template <typename Drop>
void AssetCache::EraseIf(Drop drop) {
    // Erasing moves later entries of a run back, so the victims are found first.
    std::vector<std::pair<AssetPtr, uint64_t>> victims;
    for (const CachedAsset& slot : slots_)
        if (slot.tag != 0 && drop(slot))
            victims.emplace_back(slot.asset, slot.tag);
    for (const auto& [asset, tag] : victims)
        Erase(slots_[IndexOf(asset->address(), tag)]);
}

}  // namespace manna::assets

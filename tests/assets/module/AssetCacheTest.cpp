// The resource module's asset cache: entries found by address and hash
// through collisions, growth, shrinking and removals in any order.

#include "platform/assets/module/AssetCache.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>

using manna::assets::Asset;
using manna::assets::AssetCache;
using manna::assets::AssetKind;
using manna::assets::AssetPtr;
using manna::assets::CachedAsset;

namespace {

// An asset whose address hash is the one given (as the module passes the
// hash it computed), so that tests choose collisions.
AssetPtr MakeAsset(const std::string& address, uint64_t hash) {
    auto bytes = manna::assets::AssetBytes::Take(1);
    bytes[0] = 'x';
    return std::make_shared<const Asset>(address, hash, AssetKind::Text, std::move(bytes), 1);
}

// Hashes chosen from a handful, so that most entries share the slot they
// belong in with others and runs wrap past the end of the table.
uint64_t CollidingHash(int key) {
    static constexpr uint64_t kHashes[] = {0, 1, 2, 3, 30, 31, ~uint64_t{0}, ~uint64_t{1}};
    return kHashes[key % std::size(kHashes)];
}

std::string AddressOf(int key) {
    return "Config/item_" + std::to_string(key) + ".json";
}

}  // namespace

// Removal from a run of colliding entries must move the later ones back (or
// they become unreachable), and growing or shrinking must rehash them all:
// after every step of a random sequence of adds and removals, the cache
// holds exactly what a plain map of the same steps holds.
TEST(AssetCache, HoldsExactlyWhatWasAddedAndNotRemovedThroughCollisions) {
    AssetCache cache;
    std::map<int, AssetPtr> model;
    std::mt19937 random(7);
    for (int step = 0; step < 4000; ++step) {
        // Mostly adds for the first half, mostly removals after it, so the
        // table grows past a hundred entries and shrinks back to none.
        const bool add = random() % 100 < (step < 2000 ? 70u : 25u);
        const int key = static_cast<int>(random() % 160);
        const std::string address = AddressOf(key);
        if (add) {
            AssetPtr asset = MakeAsset(address, CollidingHash(key));
            CachedAsset& held = cache.Hold(asset);
            if (!model.count(key))
                model[key] = asset;
            EXPECT_EQ(held.asset, model[key]) << "step " << step;
        } else if (CachedAsset* held = cache.Find(address, CollidingHash(key))) {
            ASSERT_TRUE(model.count(key)) << "step " << step;
            ASSERT_EQ(cache.Find(*model[key]), held) << "step " << step;
            cache.Erase(*held);
            model.erase(key);
        } else {
            EXPECT_FALSE(model.count(key)) << "step " << step;
        }
        ASSERT_EQ(cache.size(), model.size()) << "step " << step;
        for (const auto& [k, asset] : model) {
            const CachedAsset* found = cache.Find(AddressOf(k), CollidingHash(k));
            ASSERT_TRUE(found) << "step " << step << ", key " << k;
            ASSERT_EQ(found->asset, asset) << "step " << step << ", key " << k;
        }
    }
    // The rest, in the order of their addresses: the cache shrinks to its
    // first slots on the way.
    while (!model.empty()) {
        const int key = model.begin()->first;
        CachedAsset* held = cache.Find(AddressOf(key), CollidingHash(key));
        ASSERT_TRUE(held) << "key " << key;
        cache.Erase(*held);
        model.erase(model.begin());
        for (const auto& [k, asset] : model)
            ASSERT_TRUE(cache.Find(AddressOf(k), CollidingHash(k))) << "key " << k;
    }
    EXPECT_EQ(cache.size(), 0u);
}

// A second load of a held address must share the held asset, and an address
// differing only in its hash's slot must not be taken for it.
TEST(AssetCache, HoldKeepsTheHeldAssetAndTellsAddressesApart) {
    AssetCache cache;
    const AssetPtr first = MakeAsset("Config/a.json", 5);
    cache.Hold(first).references = 2;
    const AssetPtr copy = MakeAsset("Config/a.json", 5);
    CachedAsset& again = cache.Hold(copy);
    EXPECT_EQ(again.asset, first);
    EXPECT_EQ(again.references, 2);
    CachedAsset& other = cache.Hold(MakeAsset("Config/b.json", 5));  // same hash
    EXPECT_NE(other.asset, first);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.Find("Config/a.json", 6), nullptr);
    EXPECT_EQ(cache.Find("Config/c.json", 5), nullptr);
    // A release finds the entry of the very asset it holds, not one of
    // another object with the same address (a copy the cache never held).
    EXPECT_EQ(cache.Find(*first), cache.Find("Config/a.json", 5));
    EXPECT_EQ(cache.Find(*copy), nullptr);
}

// A manifest change drops the changed assets from the middle of runs: the
// others must stay reachable.
TEST(AssetCache, EraseIfDropsExactlyTheMatchingEntries) {
    AssetCache cache;
    for (int key = 0; key < 40; ++key)
        cache.Hold(MakeAsset(AddressOf(key), CollidingHash(key)));
    cache.EraseIf([](const CachedAsset& held) {
        return held.asset->address().find('3') != std::string::npos;
    });
    size_t kept = 0;
    for (int key = 0; key < 40; ++key) {
        const bool dropped = AddressOf(key).find('3') != std::string::npos;
        kept += dropped ? 0 : 1;
        EXPECT_EQ(cache.Find(AddressOf(key), CollidingHash(key)) == nullptr, dropped) << key;
    }
    EXPECT_EQ(cache.size(), kept);
    EXPECT_EQ(kept, 27u);  // 3, 13, 23 and 30-39 dropped
}

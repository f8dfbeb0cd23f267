// Storage for asset bytes: the room handed out, reuse of released storage on
// the releasing thread, and the bounds on what a thread keeps.

#include "platform/assets/module/AssetBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/assets/format/AddressIndex.h"
#include "platform/assets/module/Asset.h"

using manna::assets::Asset;
using manna::assets::AssetBytes;
using manna::assets::AssetKind;

namespace {

size_t CapacityOf(const AssetBytes::Ptr& bytes) {
    return bytes.get_deleter().capacity;
}

// Each case runs on a thread of its own, which starts keeping nothing.
template <typename F>
void OnFreshThread(F body) {
    std::thread(body).join();
}

}  // namespace

// A size class that rounds down would hand out storage smaller than asked
// for (every byte is written here, so the sanitizer build catches an
// overrun); one that rounds up too far wastes memory on every held asset.
TEST(AssetBytes, HandsOutAtLeastTheSizeAskedForAndAtMostAnEighthMore) {
    OnFreshThread([] {
        for (const size_t size :
             {size_t{1}, size_t{1024}, size_t{1025}, size_t{1151}, size_t{1152}, size_t{1153},
              size_t{2047}, size_t{2048}, size_t{2049}, size_t{3000}, size_t{4095}, size_t{4096},
              size_t{4097}, size_t{40000}, size_t{65535}, size_t{65536}, size_t{65537}}) {
            SCOPED_TRACE(size);
            auto bytes = AssetBytes::Take(size);
            ASSERT_TRUE(bytes);
            std::memset(bytes.get(), 'x', size);
            const size_t capacity = CapacityOf(bytes);
            if (size <= AssetBytes::kMinKept || size > AssetBytes::kMaxKept) {
                EXPECT_EQ(capacity, 0u);  // plain storage, never kept
                continue;
            }
            EXPECT_GE(capacity, size);
            EXPECT_LE(capacity, size + size / 8);
            // The capacity is a class of its own: asking for it gives the same.
            EXPECT_EQ(CapacityOf(AssetBytes::Take(capacity)), capacity);
        }
    });
}

// The point of keeping storage: the next load of a size of the same class
// on this thread takes what the last release gave back; one of another class
// does not.
TEST(AssetBytes, ReleasedStorageIsHandedOutAgainForTheSameClassOnly) {
    OnFreshThread([] {
        char* first = nullptr;
        {
            auto bytes = AssetBytes::Take(4096);
            first = bytes.get();
        }
        EXPECT_EQ(AssetBytes::KeptByThisThread(), 4096u);
        auto other = AssetBytes::Take(5000);
        EXPECT_NE(other.get(), first);
        auto same = AssetBytes::Take(4000);  // rounds up to the same class
        EXPECT_EQ(same.get(), first);
        EXPECT_EQ(AssetBytes::KeptByThisThread(), 0u);
    });
}

// A game that releases a whole scene must not leave the thread holding it:
// a few buffers of a class and a bounded total are kept, the rest freed.
TEST(AssetBytes, KeepsAFewOfAClassAndABoundedTotal) {
    OnFreshThread([] {
        {
            std::vector<AssetBytes::Ptr> same;
            for (int i = 0; i < 10; ++i)
                same.push_back(AssetBytes::Take(2048));
        }
        EXPECT_EQ(AssetBytes::KeptByThisThread(), AssetBytes::kKeptPerClass * 2048);
        {
            std::vector<AssetBytes::Ptr> large;
            for (size_t size = AssetBytes::kMaxKept; size > AssetBytes::kMaxKept / 2; size -= 4096)
                for (size_t i = 0; i < AssetBytes::kKeptPerClass; ++i)
                    large.push_back(AssetBytes::Take(size));
        }
        EXPECT_LE(AssetBytes::KeptByThisThread(), AssetBytes::kKeptPerThread);
        EXPECT_GT(AssetBytes::KeptByThisThread(),
                  AssetBytes::kKeptPerThread - AssetBytes::kMaxKept);
    });
}

// Kept storage belongs to the thread that released it: another thread takes
// fresh storage, and what a thread keeps is freed when it ends (the leak
// check of the sanitizer build sees it otherwise).
TEST(AssetBytes, StorageStaysWithTheReleasingThreadAndGoesWithIt) {
    OnFreshThread([] {
        const size_t before = AssetBytes::KeptByThisThread();
        OnFreshThread([] {
            AssetBytes::Take(8192).reset();
            EXPECT_EQ(AssetBytes::KeptByThisThread(), 8192u);
        });
        EXPECT_EQ(AssetBytes::KeptByThisThread(), before);
        auto bytes = AssetBytes::Take(8192);
        // Released there, kept there, freed when that thread ends.
        OnFreshThread([&] { bytes.reset(); });
        EXPECT_EQ(AssetBytes::KeptByThisThread(), before);
    });
}

// An asset made from taken storage shows exactly the bytes written, and gives
// the storage back when the last holder lets it go.
TEST(AssetBytes, AnAssetGivesItsStorageBackWhenDestroyed) {
    OnFreshThread([] {
        auto bytes = AssetBytes::Take(3000);
        const size_t capacity = CapacityOf(bytes);
        std::memset(bytes.get(), 'q', 3000);
        auto asset = std::make_shared<const Asset>(
            "Config/a.json", manna::assets::AddressIndex::Hash("Config/a.json"), AssetKind::Text,
            std::move(bytes), 3000, "Pkg");
        EXPECT_EQ(asset->bytes(), std::string(3000, 'q'));
        EXPECT_EQ(asset->name(), "a.json");
        EXPECT_EQ(AssetBytes::KeptByThisThread(), 0u);
        asset.reset();
        EXPECT_EQ(AssetBytes::KeptByThisThread(), capacity);
    });
}

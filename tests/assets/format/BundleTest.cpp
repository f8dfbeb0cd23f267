// The bundle archive: writing, reading by offset, and refusing broken files.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>

#include "platform/assets/format/BundlePatch.h"
#include "platform/assets/format/BundleReader.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/format/Zstd.h"
#include "support/TempDir.h"

namespace manna::assets {
namespace {

std::string SampleBundle() {
    return BundleReader::Write({{"b/second.txt", "second"},
                                {"a/first.bin", std::string("\0\1\2", 3)},
                                {"empty", ""},
                                {"c/big", std::string(70000, 'x')}});
}

// Guards against entries read from the wrong offset or with the wrong size,
// and against a table out of name order (the format requires it sorted).
TEST(BundleTest, ReadsEveryEntryAtItsOffset) {
    testing::TempDir dir;
    const auto bytes = SampleBundle();
    const auto reader = BundleReader::Open(dir.Write("x.bundle", bytes));
    ASSERT_EQ(reader->Entries().size(), 4u);
    EXPECT_EQ(reader->Entries()[0].name, "a/first.bin");
    EXPECT_EQ(reader->Entries()[3].name, "empty");
    EXPECT_EQ(reader->Read("a/first.bin"), std::string("\0\1\2", 3));
    EXPECT_EQ(reader->Read("b/second.txt"), "second");
    EXPECT_EQ(reader->Read("empty"), "");
    EXPECT_EQ(reader->Read("c/big"), std::string(70000, 'x'));
    EXPECT_EQ(reader->Read("missing"), std::nullopt);
    // Entries are back to back and the file ends with the last one.
    const auto* big = reader->Find("c/big");
    EXPECT_EQ(reader->Find("empty")->offset, big->offset + big->size);
    EXPECT_EQ(reader->Find("empty")->offset, bytes.size());

    const int fd = ::open(dir.File("x.bundle").c_str(), O_RDONLY);
    const auto adopted = BundleReader::FromDescriptor(fd, "cached.bundle");
    EXPECT_EQ(adopted->DisplayName(), "cached.bundle");
    EXPECT_EQ(adopted->Read("c/big"), std::string(70000, 'x'));
    const auto memory = BundleReader::FromBytes(std::make_shared<const std::string>(bytes), "mem");
    EXPECT_EQ(memory->Read("b/second.txt"), "second");
    EXPECT_EQ(BundleReader::Write({{"b", "2"}, {"a", "1"}}),
              BundleReader::Write({{"a", "1"}, {"b", "2"}}));
}

// Guards against overreading or crashing on a cut-off download: every
// truncation of a bundle is refused when it is opened.
TEST(BundleTest, EveryTruncationIsRefusedOnOpen) {
    const auto bytes = BundleReader::Write({{"a", "hello"}, {"b", "world!"}});
    for (size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        const auto cut = std::make_shared<const std::string>(bytes.substr(0, size));
        EXPECT_THROW(BundleReader::FromBytes(cut, "cut.bundle"), PackageFormatError);
    }
    testing::TempDir dir;
    try {
        BundleReader::Open(dir.Write("t.bundle", bytes.substr(0, bytes.size() - 1)));
        FAIL();
    } catch (const PackageFormatError& e) {
        EXPECT_STREQ(e.what(),
                     "bundle 't.bundle': entry 1 ends past the end of the file (truncated?)");
    }
}

// Guards against a hostile or corrupt table sending reads outside the file or
// producing entry names that leave the cache folder.
TEST(BundleTest, RefusesCorruptHeadersAndTables) {
    const auto good = BundleReader::Write({{"a", "hello"}});
    const auto open = [](std::string bytes) {
        try {
            BundleReader::FromBytes(std::make_shared<const std::string>(std::move(bytes)), "x");
            return std::string("<accepted>");
        } catch (const PackageFormatError& e) {
            return std::string(e.what());
        }
    };
    auto magic = good;
    magic[0] = 'X';
    EXPECT_EQ(open(magic), "bundle 'x': not a bundle (bad magic)");
    auto version = good;
    version[8] = 3;
    EXPECT_EQ(open(version),
              "bundle 'x': unsupported bundle format version 3: repack the package with this "
              "version of manna pack");
    auto count = good;
    count[12] = 9;
    EXPECT_EQ(open(count), "bundle 'x': data offset 52 is out of range");
    auto offset = good;
    offset[24] = 1;  // entry 0's offset now points into the header
    EXPECT_EQ(open(offset), "bundle 'x': entry 0 starts inside the entry table");
    auto size = good;
    size[32] = 6;  // the stored size
    EXPECT_EQ(open(size), "bundle 'x': entry 0 ends past the end of the file (truncated?)");
    auto huge = good;
    huge[39] = static_cast<char>(0xff);  // size's top byte: an offset + size overflow
    EXPECT_EQ(open(huge), "bundle 'x': entry 0 ends past the end of the file (truncated?)");
    const auto unsafe = [&] {
        auto b = BundleReader::Write({{"ab", "hello"}});
        b[51] = '/';
        b[52] = 'x';
        return b;
    }();
    EXPECT_EQ(open(unsafe), "bundle 'x': entry 0: address '/x' is absolute");
    EXPECT_THROW(BundleReader::Write({{"../x", "1"}}), PackageFormatError);
    EXPECT_THROW(BundleReader::Write({{"a", "1"}, {"a", "2"}}), PackageFormatError);
}

// Guards against a file that shrinks after opening being read past its end
// and answered with stale or zero bytes.
TEST(BundleTest, ReadOfAShrunkFileFails) {
    testing::TempDir dir;
    const auto file = dir.Write("s.bundle", SampleBundle());
    const auto reader = BundleReader::Open(file);
    std::filesystem::resize_file(file, 100);
    EXPECT_THROW(reader->Read("c/big"), PackageFormatError);
}

std::string Le(uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}

std::string Noise(size_t size) {
    std::string out(size, '\0');
    uint32_t x = 12345;
    for (auto& c : out) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// Each entry is its own frame, read back through every kind of reader; an
// entry compression would not shrink enough (noise, a few bytes) stays raw;
// and a bundle of format 1 (every entry raw, no stored size) is still read.
TEST(BundleTest, CompressedEntriesReadBackAndIncompressibleOnesStayRaw) {
    testing::TempDir dir;
    const std::string text(70000, 'x');
    const std::string noise = Noise(5000);
    const auto bytes = BundleReader::Write(
        {{"big.txt", text}, {"noise.png", noise}, {"small", "second"}, {"empty", ""}},
        BundleReader::WriteOptions{3});
    EXPECT_LT(bytes.size(), 6000u);
    const auto reader = BundleReader::Open(dir.Write("c.bundle", bytes));
    const auto* big = reader->Find("big.txt");
    ASSERT_TRUE(big);
    EXPECT_TRUE(big->Compressed());
    EXPECT_EQ(big->size, text.size());
    EXPECT_LT(big->StoredSize(), 100u);
    EXPECT_FALSE(reader->Find("noise.png")->Compressed());
    EXPECT_FALSE(reader->Find("small")->Compressed());
    EXPECT_EQ(reader->Read("big.txt"), text);
    EXPECT_EQ(reader->Read("noise.png"), noise);
    EXPECT_EQ(reader->Read("small"), "second");
    EXPECT_EQ(reader->Read("empty"), "");
    std::string into(text.size(), '\0');
    reader->ReadInto(*big, into.data());
    EXPECT_EQ(into, text);
    const auto memory = BundleReader::FromBytes(std::make_shared<const std::string>(bytes), "m");
    EXPECT_EQ(memory->Read("big.txt"), text);

    const std::string v1 = std::string("MANNABDL") + Le(1, 4) + Le(1, 4) + Le(24 + 18 + 1, 8) +
                           Le(43, 8) + Le(5, 8) + Le(1, 2) + "a" + "hello";
    const auto old = BundleReader::FromBytes(std::make_shared<const std::string>(v1), "v1");
    EXPECT_EQ(old->Read("a"), "hello");
    EXPECT_FALSE(old->Entries()[0].Compressed());
}

// A frame is trusted for nothing: a table claiming more than its stored
// bytes can decode to is refused on open, and a frame that claims other than
// its entry's size (a bomb of 64 MiB behind a 4 KiB entry), or is damaged,
// fails the read with an error naming the bundle and the asset, without a
// buffer of what it claims. An unknown encoding asks for a repack.
TEST(BundleTest, DecompressionBombsAndLyingFramesAreRefusedNamingBundleAndAsset) {
    const auto open = [](std::string bytes) {
        return BundleReader::FromBytes(std::make_shared<const std::string>(std::move(bytes)),
                                       "x.bundle");
    };
    const auto readError = [&](std::string bytes) {
        try {
            open(std::move(bytes))->Read("a.txt");
            return std::string("<read>");
        } catch (const PackageFormatError& e) {
            return std::string(e.what());
        }
    };
    // One entry "a.txt": offset at 24, stored size at 32, size at 40, encoding at 48.
    const std::string text(20000, 'a');
    const auto good = BundleReader::Write({{"a.txt", text}}, BundleReader::WriteOptions{3});
    ASSERT_TRUE(open(good)->Entries()[0].Compressed());
    const uint64_t stored = open(good)->Entries()[0].stored;

    auto claims = good;
    claims.replace(40, 8, Le(zstd::MaxDecodedSize(stored) + 1, 8));
    try {
        open(claims);
        ADD_FAILURE() << "a table claiming more than the frame can hold was accepted";
    } catch (const PackageFormatError& e) {
        EXPECT_NE(std::string(e.what()).find("bundle 'x.bundle': entry 0 ('a.txt') declares"),
                  std::string::npos)
            << e.what();
    }

    auto smaller = good;
    smaller.replace(40, 8, Le(4096, 8));
    EXPECT_EQ(readError(smaller),
              "bundle 'x.bundle': asset 'a.txt': its frame declares 20000 bytes, the entry 4096");

    const std::string zeros(64u << 20, '\0');
    const std::string bombFrame = zstd::Compress(zeros, 1);
    std::string bomb = good.substr(0, 24 + 27 + 5);
    bomb.replace(32, 8, Le(bombFrame.size(), 8));
    bomb.replace(40, 8, Le(4096, 8));
    bomb += bombFrame;
    EXPECT_EQ(readError(bomb),
              "bundle 'x.bundle': asset 'a.txt': its frame declares 67108864 "
              "bytes, the entry 4096");

    auto damaged = good;
    damaged[damaged.size() - 3] ^= 0x55;
    const auto damagedError = readError(damaged);
    EXPECT_EQ(damagedError.rfind("bundle 'x.bundle': asset 'a.txt': its frame", 0), 0u)
        << damagedError;

    auto unknown = good;
    unknown[48] = 7;
    try {
        open(unknown);
        ADD_FAILURE() << "an unknown encoding was accepted";
    } catch (const PackageFormatError& e) {
        EXPECT_STREQ(e.what(),
                     "bundle 'x.bundle': entry 0 has encoding 7, which this reader does not "
                     "know: repack the package with this version of manna pack");
    }
}

// A patch makes the new bundle byte for byte from the old one, much smaller
// than the new bundle; and every way it can be wrong (cut, damaged, made by
// another libzstd, lying about its image, or applied to another base) is
// refused with its reason, never returned as a bundle.
TEST(BundlePatchTest, MakesTheNewBundleExactlyAndRefusesEveryBrokenPatch) {
    const BundleReader::WriteOptions options{3};
    std::string module = Noise(60000);
    for (size_t i = 0; i < module.size(); i += 7)
        module[i] = 'm';  // compressible, not trivially
    const auto oldBundle =
        BundleReader::Write({{"GameLogic.dll", module}, {"a.json", "{}"}}, options);
    std::string changed = module;
    changed.replace(30000, 4, "EDIT");
    const auto newBundle =
        BundleReader::Write({{"GameLogic.dll", changed}, {"a.json", "{}"}}, options);
    const BundlePatchTarget target{"new.bundle", newBundle.size(), Sha256::HexOf(newBundle)};
    const auto patch = MakeBundlePatch(oldBundle, newBundle, options, 19);
    EXPECT_LT(patch.size() * 20, newBundle.size());
    EXPECT_EQ(ApplyBundlePatch(oldBundle, patch, target), newBundle);

    const auto refusal = [&](std::string_view base, std::string p) {
        try {
            ApplyBundlePatch(base, p, target);
            return std::string("<applied>");
        } catch (const PackageFormatError& e) {
            return std::string(e.what());
        }
    };
    EXPECT_EQ(refusal(oldBundle, patch.substr(0, 20)), "it is not a bundle patch (bad magic)");
    auto otherLibrary = patch;
    otherLibrary.replace(12, 4, Le(10599, 4));
    EXPECT_EQ(refusal(oldBundle, otherLibrary).rfind("the patch was made with libzstd 1.5.99", 0),
              0u);
    auto lyingImage = patch;
    lyingImage.replace(32, 8, Le(uint64_t{1} << 40, 8));
    EXPECT_NE(refusal(oldBundle, lyingImage).find("-byte image for a"), std::string::npos);
    auto shortImage = patch;
    shortImage.replace(32, 8, Le(1000, 8));
    EXPECT_NE(refusal(oldBundle, shortImage).find("its frame declares"), std::string::npos);
    auto damaged = patch;
    damaged[damaged.size() - 2] ^= 0x40;  // inside the frame's checksum
    EXPECT_NE(refusal(oldBundle, damaged).find("does not fit this base"), std::string::npos);
    EXPECT_NE(refusal(oldBundle, patch.substr(0, patch.size() - 1)).find("its frame is damaged"),
              std::string::npos);
    const auto shifted =
        BundleReader::Write({{"GameLogic.dll", std::string(999, 'x') + module}}, options);
    EXPECT_NE(refusal(shifted, patch).find("does not fit this base"), std::string::npos);
}

}  // namespace
}  // namespace manna::assets

namespace manna::assets {
namespace {

// manna verify hashes entries piece by piece, so an asset of gigabytes is
// never held whole: the digest must be the one of the whole bytes, for raw and
// compressed entries alike and across piece boundaries, and a frame that
// decodes to other than its size is refused as a whole read refuses it.
TEST(BundleHashEntry, HashesPieceByPieceWhatAReadReturns) {
    std::string random(5u << 20 | 123, '\0');
    uint64_t x = 88172645463325252ull;
    for (char& c : random) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x);
    }
    const std::string repeated = std::string(3u << 20, 'a') + "tail";
    BundleReader::WriteOptions options;
    options.level = 3;
    const auto bytes = std::make_shared<const std::string>(BundleReader::Write(
        {{"empty.txt", ""}, {"random.bin", random}, {"repeated.txt", repeated}, {"small.txt", "x"}},
        options));
    const auto reader = BundleReader::FromBytes(bytes, "b.bundle");
    for (const auto& entry : reader->Entries()) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(reader->HashEntry(entry), Sha256::Of(reader->Read(entry)));
    }
    EXPECT_TRUE(reader->Find("repeated.txt")->Compressed());
    EXPECT_FALSE(reader->Find("random.bin")->Compressed());

    // The same frame under an entry that claims fewer bytes than it decodes to.
    BundleEntry lying = *reader->Find("repeated.txt");
    lying.size -= 1;
    EXPECT_THROW(reader->HashEntry(lying), PackageFormatError);
    lying.size += 2;
    EXPECT_THROW(reader->HashEntry(lying), PackageFormatError);
}

}  // namespace
}  // namespace manna::assets

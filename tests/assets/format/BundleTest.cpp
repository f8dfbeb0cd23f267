// The bundle archive: writing, reading by offset, and refusing broken files.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>

#include "platform/assets/format/BundleReader.h"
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
    version[8] = 2;
    EXPECT_EQ(open(version), "bundle 'x': unsupported bundle format version 2");
    auto count = good;
    count[12] = 9;
    EXPECT_EQ(open(count), "bundle 'x': data offset 43 is out of range");
    auto offset = good;
    offset[24] = 1;  // entry 0's offset now points into the header
    EXPECT_EQ(open(offset), "bundle 'x': entry 0 starts inside the entry table");
    auto size = good;
    size[32] = 6;
    EXPECT_EQ(open(size), "bundle 'x': entry 0 ends past the end of the file (truncated?)");
    auto huge = good;
    huge[39] = static_cast<char>(0xff);  // size's top byte: an offset + size overflow
    EXPECT_EQ(open(huge), "bundle 'x': entry 0 ends past the end of the file (truncated?)");
    const auto unsafe = [&] {
        auto b = BundleReader::Write({{"ab", "hello"}});
        b[42] = '/';
        b[43] = 'x';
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

}  // namespace
}  // namespace manna::assets

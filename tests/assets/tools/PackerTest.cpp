// Content folder layouts and the packer: what goes in which bundle, with
// which address, kind and tags, and byte-identical repacks.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "assets/fixtures/LoadAdmitted.h"
#include "platform/assets/format/BundlePatch.h"
#include "platform/assets/format/BundleReader.h"
#include "platform/assets/format/ContentLayout.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/tools/Packer.h"
#include "platform/assets/trust/TrustedManifest.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace manna::assets {
namespace {

using manna::testing::LoadAdmitted;

namespace fs = std::filesystem;

constexpr const char* kLayout = R"({
  "bundles": [
    {"name": "code", "include": ["Code/*.dll"]},
    {"name": "config", "include": ["Config/**/*.json"], "exclude": ["Config/skip*"], "tags": ["PRELOAD"]},
    {"name": "ui", "include": ["UI/**"], "kind": "ui", "address": "name", "tags": ["UI", "PRELOAD", "UI"]}
  ]
})";

void WriteSampleContent(const testing::TempDir& dir) {
    dir.Write("content/package.json", kLayout);
    dir.Write("content/Code/GameLogic.dll", std::string("\x7f"
                                                        "ELF\0\1",
                                                        6));
    dir.Write("content/Code/readme.txt", "not included");
    dir.Write("content/Config/levels.json", R"({"levels": 3})");
    dir.Write("content/Config/deep/more/quiz.json", "[]");
    dir.Write("content/Config/skip_me.json", "{}");
    dir.Write("content/UI/Main/Main_fui.bytes", "fui");
    dir.Write("content/UI/Main/Main_atlas0.png", std::string(5000, 'p'));
}

using manna::testing::ReadFile;

// Guards against assets landing in the wrong bundle or with the wrong
// address, kind or tags, and against an order that depends on the disk.
TEST(ContentLayoutTest, ReadsBundlesAddressesKindsAndTags) {
    testing::TempDir dir;
    WriteSampleContent(dir);
    const auto layout = ContentLayout::Read(dir.path() / "content");
    ASSERT_EQ(layout.Bundles().size(), 3u);
    std::vector<std::string> addresses;
    for (const auto& a : layout.Assets())
        addresses.push_back(a.info.address);
    EXPECT_EQ(addresses, (std::vector<std::string>{
                             "Code/GameLogic.dll", "Config/deep/more/quiz.json",
                             "Config/levels.json", "Main_atlas0.png", "Main_fui.bytes"}));
    const auto* dll = layout.FindAsset("Code/GameLogic.dll");
    ASSERT_NE(dll, nullptr);
    EXPECT_EQ(dll->info.kind, AssetKind::Bytes);
    EXPECT_TRUE(dll->info.tags.empty());
    EXPECT_EQ(layout.FindAsset("Config/levels.json")->info.kind, AssetKind::Text);
    const auto* fui = layout.FindAsset("Main_fui.bytes");
    ASSERT_NE(fui, nullptr);
    EXPECT_EQ(fui->path, "UI/Main/Main_fui.bytes");
    EXPECT_EQ(fui->info.kind, AssetKind::UiPackage);
    EXPECT_EQ(fui->info.bundle, 2);
    EXPECT_EQ(fui->info.tags, (std::vector<std::string>{"UI", "PRELOAD"}));
    EXPECT_EQ(layout.AssetsWithTag("PRELOAD").size(), 4u);
    EXPECT_EQ(layout.ReadAsset("Config/levels.json"), R"({"levels": 3})");
    EXPECT_EQ(layout.ReadAsset("Code/readme.txt"), std::nullopt);
    const auto again = ContentLayout::Read(dir.path().string() + "/./content/");
    ASSERT_EQ(again.Assets().size(), layout.Assets().size());
    EXPECT_EQ(again.Assets()[1].path, "Config/deep/more/quiz.json");
}

// Files are tried only on the bundles whose globs can reach their folder;
// a bundle naming one folder in two globs still takes each file once.
TEST(ContentLayoutTest, EachFileGoesToTheOneBundleThatIncludesIt) {
    testing::TempDir dir;
    dir.Write("package.json", R"({"bundles": [
        {"name": "a", "include": ["A/x.txt", "A/*.txt"]},
        {"name": "b", "include": ["*/y.txt"]},
        {"name": "c", "include": ["C/**"], "exclude": ["C/skip.txt"]}]})");
    dir.Write("A/x.txt", "x");
    dir.Write("A/z.txt", "z");
    dir.Write("B/y.txt", "y");
    dir.Write("C/d/w.txt", "w");
    dir.Write("C/skip.txt", "s");
    const auto layout = ContentLayout::Read(dir.path());
    std::vector<std::pair<std::string, int32_t>> owners;
    for (const auto& a : layout.Assets())
        owners.emplace_back(a.path, a.info.bundle);
    EXPECT_EQ(owners, (std::vector<std::pair<std::string, int32_t>>{
                          {"A/x.txt", 0}, {"A/z.txt", 0}, {"B/y.txt", 1}, {"C/d/w.txt", 2}}));
}

// Guards against globs matching across folders or missing nested files.
TEST(ContentLayoutTest, GlobsMatchBySegment) {
    const std::vector<std::tuple<const char*, const char*, bool>> cases = {
        {"*.json", "a.json", true},
        {"*.json", "x/a.json", false},
        {"x/*.json", "x/a.json", true},
        {"**/*.json", "a.json", true},
        {"**/*.json", "x/y/a.json", true},
        {"x/**", "x/y/z", true},
        {"x/**", "x", false},
        {"a?c", "abc", true},
        {"a?c", "a/c", false},
        {"*", "a/b", false},
        {"Config/skip*", "Config/skip_me.json", true},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
    };
    for (const auto& [pattern, path, match] : cases)
        EXPECT_EQ(GlobMatch(pattern, path), match) << pattern << " " << path;
}

struct BadLayout {
    std::string name;
    std::string layout;
    std::string reason;
};

// Guards against ambiguous or unsafe content folders being packed silently.
TEST(ContentLayoutTest, RefusesBadLayoutsWithTheirReason) {
    const std::vector<BadLayout> cases = {
        {"not JSON", "{", "package.json is not valid JSON"},
        {"no bundles", R"({"bundles": []})", "package.json lists no bundles"},
        {"unnamed", R"({"bundles": [{"include": ["*"]}]})", "bundle 0: missing 'name'"},
        {"bad name", R"({"bundles": [{"name": "a b", "include": ["*"]}]})",
         "bundle 0: bundle name 'a b' may only contain"},
        {"twice",
         R"({"bundles": [{"name": "a", "include": ["A/*"]}, {"name": "a", "include": ["B/*"]}]})",
         "two bundles are named 'a'"},
        {"overlap",
         R"({"bundles": [{"name": "a", "include": ["A/*"]}, {"name": "b", "include": ["A/x.txt"]}]})",
         "content file 'A/x.txt' is included by bundles 'a' and 'b'"},
        {"overlap, a wildcard folder first",
         R"({"bundles": [{"name": "a", "include": ["*/x.txt"]}, {"name": "b", "include": ["A/*"]}]})",
         "content file 'A/x.txt' is included by bundles 'a' and 'b'"},
        {"overlap, a wildcard folder last",
         R"({"bundles": [{"name": "a", "include": ["B/*"]}, {"name": "b", "include": ["**/x.txt"]}]})",
         "content file 'B/x.txt' is included by bundles 'a' and 'b'"},
        {"empty bundle",
         R"({"bundles": [{"name": "a", "include": ["A/*"]}, {"name": "b", "include": ["Z/*"]}]})",
         "bundle 'b' includes no file"},
        {"same address",
         R"({"bundles": [{"name": "a", "include": ["**/x.txt"], "address": "name"}]})",
         "content files 'A/x.txt' and 'B/x.txt' both have the address 'x.txt'"},
        {"unknown kind", R"({"bundles": [{"name": "a", "include": ["A/*"], "kind": "movie"}]})",
         "bundle 'a': unknown kind 'movie'"},
        {"address mode", R"({"bundles": [{"name": "a", "include": ["A/*"], "address": "full"}]})",
         "bundle 'a': 'address' must be \"path\" or \"name\", not 'full'"},
        {"include type", R"({"bundles": [{"name": "a", "include": "A/*"}]})",
         "bundle 'a': 'include' is not an array of strings"},
        {"symlink", R"({"bundles": [{"name": "a", "include": ["A/*", "link"]}]})",
         "content file 'link' is a symbolic link"},
        {"unsafe file name", R"({"bundles": [{"name": "a", "include": ["C/*"]}]})",
         "content file 'C/a:b': address 'C/a:b' contains ':'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        dir.Write("package.json", c.layout);
        dir.Write("A/x.txt", "a");
        dir.Write("B/x.txt", "b");
        dir.Write("C/a:b", "c");
        fs::create_symlink("/etc/hostname", dir.path() / "link");
        try {
            ContentLayout::Read(dir.path());
            ADD_FAILURE() << "accepted";
        } catch (const PackageFormatError& e) {
            const std::string prefix = "Failed to read content folder '";
            EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix);
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// Guards against a package whose files disagree with each other: the manifest
// verifies, names each bundle by its hash and size, and every asset reads back
// from its bundle with the content folder's bytes.
TEST(PackerTest, PacksASignedPackageThatReadsBack) {
    testing::TempDir dir;
    WriteSampleContent(dir);
    const auto key = PrivateKey::Generate();
    const auto result = Pack({dir.path() / "content", "Default", "1.0.3", dir.path() / "out"}, key);
    const fs::path folder = dir.path() / "out" / "Default";
    EXPECT_EQ(result.packageFolder, folder);
    EXPECT_EQ(ReadFile(folder / "Default.version"), "1.0.3\n");
    const auto manifest = LoadAdmitted(ReadFile(folder / "Default_1.0.3.manifest"),
                                       ReadFile(folder / "Default_1.0.3.manifest.sig"),
                                       key.Public(), "Default", "1.0.3");
    ASSERT_EQ(manifest.Bundles().size(), 3u);
    EXPECT_EQ(result.assetCount, 5u);
    const auto layout = ContentLayout::Read(dir.path() / "content");
    for (const auto& bundle : manifest.Bundles()) {
        const fs::path file = folder / bundle.file;
        EXPECT_EQ(bundle.file, bundle.sha256 + ".bundle");
        EXPECT_EQ(Sha256::HexOfFile(file), bundle.sha256);
        EXPECT_EQ(static_cast<int64_t>(fs::file_size(file)), bundle.size);
    }
    for (const auto& asset : manifest.Assets()) {
        SCOPED_TRACE(asset.address);
        const auto reader = BundleReader::Open(folder / manifest.BundleOf(asset).file);
        EXPECT_EQ(reader->Read(asset.address), layout.ReadAsset(asset.address));
        EXPECT_EQ(asset.tags, layout.FindAsset(asset.address)->info.tags);
        EXPECT_EQ(asset.kind, layout.FindAsset(asset.address)->info.kind);
    }
    // No temporary files are left behind.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

// Guards against timestamps, directory order or randomness leaking into the
// output: the same input packed twice gives the same bytes, file for file; a
// second version with one changed asset shares the unchanged bundles.
TEST(PackerTest, RepacksAreByteIdenticalAndVersionsShareBundles) {
    testing::TempDir dir;
    WriteSampleContent(dir);
    const auto key = PrivateKey::Generate();
    // One expiry for both: the default counts from the second each pack runs in.
    const auto pack = [&](const char* version, const char* out) {
        PackOptions options{dir.path() / "content", "Default", version, dir.path() / out};
        options.expiresAt = 4102444800;
        return Pack(options, key);
    };
    pack("1.0.3", "one");
    pack("1.0.3", "two");
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path() / "one" / "Default")) {
        ++files;
        EXPECT_EQ(ReadFile(entry.path()),
                  ReadFile(dir.path() / "two" / "Default" / entry.path().filename()))
            << entry.path();
    }
    EXPECT_EQ(files, 6u);  // 3 bundles, manifest, signature, version file

    dir.Write("content/Config/levels.json", R"({"levels": 4})");
    const auto second = pack("1.0.4", "one");
    EXPECT_EQ(ReadFile(dir.path() / "one" / "Default" / "Default.version"), "1.0.4\n");
    EXPECT_TRUE(fs::exists(dir.path() / "one" / "Default" / "Default_1.0.3.manifest"));
    size_t after = 0;
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator(dir.path() / "one" / "Default"))
        ++after;
    // One new bundle, a manifest, a signature (a patch would save too little).
    EXPECT_EQ(after, 6u + 3u);
    EXPECT_TRUE(second.patchFiles.empty());
    EXPECT_EQ(second.bundleFiles.size(), 3u);
}

// Guards against a package name or version that would write outside the
// output folder.
TEST(PackerTest, RefusesUnsafePackageNamesAndVersions) {
    testing::TempDir dir;
    WriteSampleContent(dir);
    const auto key = PrivateKey::Generate();
    const auto reason = [&](std::string package, std::string version) {
        try {
            Pack({dir.path() / "content", package, version, dir.path() / "out"}, key);
            return std::string("<accepted>");
        } catch (const PackageFormatError& e) {
            return std::string(e.what());
        }
    };
    const std::string prefix = "Failed to pack '" + (dir.path() / "content").string() + "': ";
    EXPECT_EQ(reason("../x", "1"), prefix + "package name '../x' contains a path separator");
    EXPECT_EQ(reason("Default", "../1"), prefix + "version '../1' contains a path separator");
    EXPECT_EQ(reason("Default", ".."), prefix + "version '..' starts with '.'");
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

// Guards against patches from the wrong versions, or ones that do not make
// their bundle: each version gets patches from the last N versions in the
// folder (newest first), each content-addressed and each making the bundle
// from its base; compressed entries shrink a text bundle; --patch-from-last 0
// writes none.
TEST(PackerTest, PatchesComeFromTheLastVersionsAndMakeTheirBundle) {
    testing::TempDir dir;
    dir.Write("content/package.json", R"({"bundles": [{"name": "code", "include": ["*.dll"]}]})");
    std::string module;
    for (uint32_t x = 1; module.size() < 120000; x = x * 1664525u + 1013904223u)
        module += "op" + std::to_string(x % 1009) + " ";
    const auto key = PrivateKey::Generate();
    std::vector<std::string> bundles;  // by version 1 to 5
    for (int v = 1; v <= 5; ++v) {
        module.replace(static_cast<size_t>(v) * 20000, 4, "v" + std::to_string(v) + "!!");
        dir.Write("content/Game.dll", module);
        const auto packed =
            Pack({dir.path() / "content", "P", std::to_string(v), dir.path() / "out"}, key);
        bundles.push_back(packed.bundleFiles[0]);
        EXPECT_EQ(packed.patchFiles.size(), static_cast<size_t>(std::min(v - 1, 3)));
    }
    const fs::path folder = dir.path() / "out" / "P";
    EXPECT_LT(fs::file_size(folder / bundles[4]) * 3, module.size());
    const auto manifest = Manifest::Parse(ReadFile(folder / "P_5.manifest"));
    const auto& code = manifest.Bundles()[0];
    ASSERT_EQ(code.patches.size(), 3u);
    const std::string target = ReadFile(folder / code.file);
    for (size_t i = 0; i < 3; ++i) {
        const auto& patch = code.patches[i];
        EXPECT_EQ(patch.from + ".bundle", bundles[3 - i]);  // versions 4, 3, 2
        const std::string bytes = ReadFile(folder / patch.file);
        EXPECT_EQ(patch.file, Sha256::HexOf(bytes) + ".patch");
        EXPECT_EQ(ApplyBundlePatch(ReadFile(folder / (patch.from + ".bundle")), bytes,
                                   {code.file, static_cast<uint64_t>(code.size), code.sha256}),
                  target);
        EXPECT_LT(patch.size * 20, code.size);
    }
    module.replace(500, 3, "new");
    dir.Write("content/Game.dll", module);
    PackOptions none{dir.path() / "content", "P", "6", dir.path() / "out"};
    none.patchFromLast = 0;
    EXPECT_TRUE(Pack(none, key).patchFiles.empty());
}

}  // namespace
}  // namespace manna::assets

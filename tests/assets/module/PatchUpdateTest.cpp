// Updates through patches, end to end: a package packed twice by the packer,
// served by the package server, a host-mode client that holds the first
// version updating to the second, with the faults a patch can meet on the way.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "assets/fixtures/ResourceFixture.h"
#include "platform/assets/format/BundlePatch.h"
#include "platform/assets/format/Manifest.h"
#include "platform/assets/format/PackageVersion.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/format/Zstd.h"
#include "platform/framework/Log.h"

using namespace manna;
namespace mt = manna::testing;
using assets::OperationStatus;
using assets::PlayMode;
using mt::ResourceFixture;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPkg = ResourceFixture::kPackage;

// A module-like file: compressible (repeated words) but not trivially so.
std::string ModuleBytes(uint32_t seed, size_t size = 200000) {
    std::mt19937 rng(seed);
    static const char* kWords[] = {"load", "store", "call", "ret", "push", "pop", "jmp", "cmp"};
    std::string out;
    while (out.size() < size) {
        out += kWords[rng() % 8];
        out += static_cast<char>('0' + rng() % 10);
        out += ' ';
    }
    out.resize(size);
    return out;
}

void WriteFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

struct PatchFixture {
    ResourceFixture f;
    std::string v1;
    std::string v2;
    assets::Manifest manifest2;
    const assets::BundleInfo* code = nullptr;  // version 2's code bundle
    std::string oldCodeSha;
    std::vector<std::string> warnings;

    PatchFixture() {
        v1 = ModuleBytes(1);
        v2 = v1;
        v2.replace(100000, 5, "XXXXX");  // one function changed
        WriteFile(f.Content() / "Code/GameLogic.dll", v1);
        const auto first = f.PackVersion("1.0.0");
        oldCodeSha = first.bundleFiles[0].substr(0, 64);
        WriteFile(f.Content() / "Code/GameLogic.dll", v2);
        f.PackVersion("1.0.1");
        ReadManifest();
        f.Serve();
        auto params = f.Params(PlayMode::HostPlayMode);
        params.downloader.retry = 0;
        params.downloader.backoffSeconds = 0.01;
        f.Make(params);
        f.InitOrFail();
        Update("1.0.0");
        Download();
        Update("1.0.1");
        framework::Log::SetObserver([this](framework::LogLevel level, const std::string& text) {
            if (level == framework::LogLevel::Warning)
                warnings.push_back(text);
        });
    }
    ~PatchFixture() { framework::Log::SetObserver({}); }

    void ReadManifest() {
        manifest2 = assets::Manifest::Parse(
            mt::ReadFile(f.PackageFolder() / assets::ManifestFileName(kPkg, "1.0.1")));
        code = &manifest2.Bundles()[0];
    }
    fs::path ServedPatch() const { return f.PackageFolder() / code->patches.at(0).file; }
    fs::path Cached(const std::string& sha256) const {
        return f.CacheFolder() / kPkg / "bundles" / (sha256 + ".bundle");
    }

    void Update(const std::string& version) {
        auto op = f.module->UpdatePackageManifest(version, true, 5);
        ASSERT_TRUE(f.StepUntil([&] { return op.IsDone(); }));
        ASSERT_EQ(op.status(), OperationStatus::Succeeded) << op.error();
    }
    assets::ResourceDownloaderOperation Download() {
        auto op = f.module->CreateResourceDownloader();
        op.BeginDownload();
        EXPECT_TRUE(f.StepUntil([&] { return op.IsDone(); }));
        EXPECT_EQ(op.status(), OperationStatus::Succeeded) << op.error();
        return op;
    }
    std::string LoadedModule() {
        auto asset = f.module->LoadAssetSync("Code/GameLogic.dll");
        return asset ? std::string(asset->bytes()) : std::string();
    }
};

}  // namespace

// The patch replaces the bundle's download: only its bytes are counted and
// transferred, and the bundle it makes is the one the manifest names.
TEST(PatchUpdate, HolderOfTheOldBundleDownloadsThePatchOnly) {
    PatchFixture p;
    ASSERT_EQ(p.code->patches.size(), 1u);
    EXPECT_EQ(p.code->patches[0].from, p.oldCodeSha);
    EXPECT_LT(p.code->patches[0].size * 10, p.code->size);
    auto op = p.f.module->CreateResourceDownloader();
    EXPECT_EQ(op.totalDownloadCount(), 1);
    EXPECT_EQ(op.totalDownloadBytes(), p.code->patches[0].size);
    int64_t lastBytes = 0;
    op.SetOnDownloadProgressCallback(
        [&](int32_t, int32_t, int64_t, int64_t bytes) { lastBytes = bytes; });
    op.BeginDownload();
    ASSERT_TRUE(p.f.StepUntil([&] { return op.IsDone(); }));
    ASSERT_EQ(op.status(), OperationStatus::Succeeded) << op.error();
    EXPECT_EQ(lastBytes, p.code->patches[0].size);
    EXPECT_TRUE(p.warnings.empty()) << p.warnings[0];
    EXPECT_EQ(p.LoadedModule(), p.v2);
    EXPECT_TRUE(fs::exists(p.Cached(p.code->sha256)));
    EXPECT_FALSE(fs::exists(p.Cached(p.code->patches[0].sha256)))
        << "the used patch stays in the cache";
}

// A run killed after its patch arrived but before it was applied leaves the
// patch in the cache: the next downloader must count it as a file (a boot
// skips a download of none) and make the bundle from it, fetching nothing.
TEST(PatchUpdate, PatchLeftInTheCacheIsAppliedByTheNextDownload) {
    PatchFixture p;
    const auto& patch = p.code->patches.at(0);
    fs::copy_file(p.ServedPatch(), p.Cached(patch.sha256));
    // Nothing is left to serve: a download of either would fail.
    fs::remove(p.ServedPatch());
    fs::remove(p.f.PackageFolder() / p.code->file);
    auto op = p.f.module->CreateResourceDownloader();
    EXPECT_EQ(op.totalDownloadCount(), 1);
    EXPECT_EQ(op.totalDownloadBytes(), 0);
    op.BeginDownload();
    ASSERT_TRUE(p.f.StepUntil([&] { return op.IsDone(); }));
    ASSERT_EQ(op.status(), OperationStatus::Succeeded) << op.error();
    EXPECT_EQ(op.currentDownloadCount(), 1);
    EXPECT_TRUE(p.warnings.empty());
    EXPECT_EQ(p.LoadedModule(), p.v2);
}

// Every way a patch can fail ends in the whole bundle, with one line naming
// the bundle and why; the client still gets exactly version 2's module.
TEST(PatchUpdate, AnyPatchFailureFallsBackToTheWholeBundleWithItsReason) {
    struct Case {
        const char* name;
        std::function<void(PatchFixture&)> fault;  // after planning, before the download
        bool beforePlanning;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"corrupted", [](PatchFixture& p) { mt::FlipByte(p.ServedPatch(), 40); }, true,
         "it was not downloaded"},
        {"truncated",
         [](PatchFixture& p) {
             const auto bytes = mt::ReadFile(p.ServedPatch());
             WriteFile(p.ServedPatch(), bytes.substr(0, bytes.size() / 2));
         },
         true, "it was not downloaded"},
        {"missing", [](PatchFixture& p) { fs::remove(p.ServedPatch()); }, true,
         "it was not downloaded"},
        {"old bundle removed between planning and applying",
         [](PatchFixture& p) { ASSERT_TRUE(fs::remove(p.Cached(p.oldCodeSha))); }, false,
         "the old bundle is no longer in the cache"},
        {"old bundle changed in the cache",
         [](PatchFixture& p) {
             ASSERT_TRUE(fs::exists(p.Cached(p.oldCodeSha)));
             mt::FlipByte(p.Cached(p.oldCodeSha), 60);
         },
         false, "the old bundle changed in the cache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PatchFixture p;
        std::optional<assets::ResourceDownloaderOperation> op;
        if (c.beforePlanning)
            c.fault(p);
        op = p.f.module->CreateResourceDownloader();
        EXPECT_EQ(op->totalDownloadBytes(), p.code->patches[0].size) << "planned the patch";
        if (!c.beforePlanning)
            c.fault(p);
        op->BeginDownload();
        ASSERT_TRUE(p.f.StepUntil([&] { return op->IsDone(); }));
        ASSERT_EQ(op->status(), OperationStatus::Succeeded) << op->error();
        // What was transferred: the whole bundle, and the patch when it arrived.
        EXPECT_GE(op->totalDownloadBytes(), p.code->size);
        EXPECT_LE(op->totalDownloadBytes(), p.code->patches[0].size + p.code->size);
        ASSERT_EQ(p.warnings.size(), 1u);
        EXPECT_NE(p.warnings[0].find("Bundle 'code' (" + p.code->file + ")"), std::string::npos)
            << p.warnings[0];
        EXPECT_NE(p.warnings[0].find(c.reason), std::string::npos) << p.warnings[0];
        EXPECT_NE(p.warnings[0].find("downloading the whole bundle"), std::string::npos);
        EXPECT_EQ(p.LoadedModule(), p.v2);
    }
}

// A patch made from another base, listed (and hashed, and signed) as if from
// the client's old bundle, must never produce a bundle: the frame's checksum
// or the result's SHA-256 refuses it, and the whole bundle follows.
TEST(PatchUpdate, PatchServedForTheWrongBaseIsRefusedAndTheWholeBundleFollows) {
    PatchFixture p;
    // A patch to version 2's code bundle from a third bundle the client never had.
    const std::string target = mt::ReadFile(p.f.PackageFolder() / p.code->file);
    // The client's module shifted: every match the patch copies lands elsewhere.
    const std::string other = std::string(1000, '#') + p.v1;
    const std::string otherBundle = assets::BundleReader::Write(
        {{"Code/GameLogic.dll", other}}, assets::BundleReader::WriteOptions{3});
    const std::string wrong =
        assets::MakeBundlePatch(otherBundle, target, assets::BundleReader::WriteOptions{3}, 19);
    const std::string wrongSha = assets::Sha256::HexOf(wrong);
    WriteFile(p.f.PackageFolder() / (wrongSha + ".patch"), wrong);
    auto bundles = p.manifest2.Bundles();
    bundles[0].patches = {
        {p.oldCodeSha, wrongSha + ".patch", static_cast<int64_t>(wrong.size()), wrongSha}};
    const auto forged =
        assets::Manifest::Build(kPkg, "1.0.2", bundles, p.manifest2.Assets(),
                                {p.manifest2.Sequence() + 1, p.manifest2.ExpiresAt()});
    const std::string bytes = forged.Serialize();
    WriteFile(p.f.PackageFolder() / assets::SignatureFileName(kPkg, "1.0.2"), p.f.key.Sign(bytes));
    WriteFile(p.f.PackageFolder() / assets::ManifestFileName(kPkg, "1.0.2"), bytes);
    p.Update("1.0.2");
    auto op = p.Download();
    EXPECT_EQ(op.totalDownloadBytes(), static_cast<int64_t>(wrong.size()) + p.code->size);
    EXPECT_FALSE(fs::exists(p.Cached(wrongSha))) << "the refused patch stays in the cache";
    ASSERT_EQ(p.warnings.size(), 1u);
    EXPECT_NE(p.warnings[0].find("does not fit this base"), std::string::npos) << p.warnings[0];
    EXPECT_EQ(p.LoadedModule(), p.v2);
}

// A decompression bomb that passed every hash (a publisher's, signed): an
// entry of 4 KiB whose frame claims and holds 64 MiB. The load fails with an
// error naming the bundle and the asset, and never sizes a buffer by the
// frame; the package's other assets still load.
TEST(CompressedLoad, DecompressionBombInASignedPackageFailsItsLoadNamingBundleAndAsset) {
    ResourceFixture f;
    f.PackVersion("1.0.0");
    f.Serve();
    f.Make(PlayMode::HostPlayMode);
    f.InitOrFail();
    // The bundle as the packer would write it, then the entry's frame swapped.
    const std::string text(4096, 't');
    std::string bundle = assets::BundleReader::Write(
        {{"Config/big.json", text}, {"Config/small.json", std::string(3000, 's')}}, {3});
    const auto reader =
        assets::BundleReader::FromBytes(std::make_shared<const std::string>(bundle), "b");
    const auto big = *reader->Find("Config/big.json");
    ASSERT_TRUE(big.Compressed());
    const std::string bomb = assets::zstd::Compress(std::string(64u << 20, '\0'), 1);
    std::string bombed =
        bundle.substr(0, big.offset) + bomb + bundle.substr(big.offset + big.stored);
    // Entries after it move by the difference; the table is rewritten for it.
    const auto small = *reader->Find("Config/small.json");
    const auto store64 = [&](size_t at, uint64_t v) {
        for (int i = 0; i < 8; ++i)
            bombed[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    // Entry 0 ("Config/big.json"): stored size at 32; entry 1's offset at 24 + 27 + 15.
    store64(32, bomb.size());
    store64(24 + 27 + 15, small.offset + bomb.size() - big.stored);
    const std::string sha = assets::Sha256::HexOf(bombed);
    WriteFile(f.PackageFolder() / (sha + ".bundle"), bombed);
    const auto manifest = assets::Manifest::Build(
        kPkg, "2.0.0", {{"config", sha + ".bundle", static_cast<int64_t>(bombed.size()), sha}},
        {{"Config/big.json", 0, assets::AssetKind::Text, {}},
         {"Config/small.json", 0, assets::AssetKind::Text, {}}},
        {99, 4102444800});
    const std::string bytes = manifest.Serialize();
    WriteFile(f.PackageFolder() / assets::SignatureFileName(kPkg, "2.0.0"), f.key.Sign(bytes));
    WriteFile(f.PackageFolder() / assets::ManifestFileName(kPkg, "2.0.0"), bytes);
    auto update = f.module->UpdatePackageManifest("2.0.0", true, 5);
    ASSERT_TRUE(f.StepUntil([&] { return update.IsDone(); }));
    ASSERT_EQ(update.status(), OperationStatus::Succeeded) << update.error();
    auto download = f.module->CreateResourceDownloader();
    download.BeginDownload();
    ASSERT_TRUE(f.StepUntil([&] { return download.IsDone(); }));
    ASSERT_EQ(download.status(), OperationStatus::Succeeded) << download.error();

    EXPECT_EQ(std::string(f.module->LoadAssetSync("Config/small.json")->text()),
              std::string(3000, 's'));
    try {
        f.module->LoadAssetSync("Config/big.json");
        ADD_FAILURE() << "the bomb loaded";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("bundle '" + sha +
                                             ".bundle': asset "
                                             "'Config/big.json': its frame declares 67108864 "
                                             "bytes, the entry 4096"),
                  std::string::npos)
            << e.what();
    }
}

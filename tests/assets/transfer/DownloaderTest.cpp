#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "assets/fixtures/DownloadFixture.h"
#include "platform/assets/transfer/Downloader.h"
#include "platform/framework/HttpClient.h"
#include "platform/framework/Log.h"
#include "support/FaultServer.h"
#include "support/Files.h"
#include "support/TempDir.h"

using namespace manna;
namespace mt = manna::testing;
using assets::Cache;
using assets::Downloader;
using assets::DownloaderParams;
using assets::DownloadFile;
using assets::DownloadStatus;
using mt::Fault;
using mt::FaultServer;
namespace fs = std::filesystem;

namespace {

class DownloaderTest : public ::testing::Test {
protected:
    DownloaderTest() : cache(dir.path() / "cache") {}
    ~DownloaderTest() override { framework::HttpClient::Shared().CancelAll(); }

    // Serves a new random file under /pkg/ and returns its entry.
    DownloadFile Add(size_t size, uint32_t seed, FaultServer* on = nullptr) {
        const std::string bytes = mt::RandomBytes(size, seed);
        const DownloadFile file = mt::FileOf(bytes);
        (on ? *on : server).Serve("/pkg/" + file.name, bytes);
        contents[file.sha256] = bytes;
        return file;
    }
    std::string PathOf(const DownloadFile& file) const { return "/pkg/" + file.name; }

    DownloaderParams Params(std::vector<DownloadFile> files) {
        DownloaderParams params;
        params.files = std::move(files);
        params.mainUrl = server.url() + "/pkg/";
        params.retry = 2;
        params.timeoutSeconds = 0.5;
        params.backoffSeconds = 0.01;
        return params;
    }

    // Runs a download to its end; fails the test if it hangs.
    DownloadStatus Run(DownloaderParams params) {
        downloader = Downloader::Create(cache, std::move(params));
        downloader->SetErrorCallback([this](const std::string& file, const std::string& error) {
            errors.push_back(file + ": " + error);
        });
        downloader->SetProgressCallback(
            [this](int32_t totalCount, int32_t count, int64_t totalBytes, int64_t bytes) {
                EXPECT_TRUE(engine.InFrame());
                progress.push_back({totalCount, count, totalBytes, bytes});
            });
        downloader->Begin();
        const auto completion = downloader->completion();
        EXPECT_TRUE(mt::PumpUntil(
            engine, [&] { return completion.Done(); }, 90))
            << "download hung";
        return downloader->status();
    }

    // Every file in bundles/ must hash to its own name.
    void ExpectCacheVerifies() {
        for (const auto& entry : fs::directory_iterator(cache.folder() / "bundles")) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(Cache::Sha256OfFile(entry.path()) + ".bundle", name);
        }
    }

    struct Progress {
        int32_t totalCount, count;
        int64_t totalBytes, bytes;
    };
    engine::Engine engine;
    mt::TempDir dir;
    FaultServer server;
    Cache cache;
    std::map<std::string, std::string> contents;
    std::shared_ptr<Downloader> downloader;
    std::vector<std::string> errors;
    std::vector<Progress> progress;
};

}  // namespace

// Guards the main path: concurrent transfers all land verified, the partial
// folder is left empty, and progress ends at the totals.
TEST_F(DownloaderTest, DownloadsEveryFileVerified) {
    std::vector<DownloadFile> files;
    for (uint32_t i = 0; i < 25; ++i)
        files.push_back(Add(1000 + i * 7919, i));
    files.push_back(Add(0, 99));
    auto params = Params(files);
    params.maxConcurrent = 4;
    ASSERT_EQ(Run(params), DownloadStatus::Succeeded) << downloader->error();
    EXPECT_EQ(downloader->totalDownloadCount(), 26);
    EXPECT_EQ(downloader->currentDownloadCount(), 26);
    EXPECT_EQ(downloader->currentDownloadBytes(), downloader->totalDownloadBytes());
    EXPECT_FLOAT_EQ(downloader->progress(), 1.0f);
    for (const auto& f : files)
        EXPECT_TRUE(cache.HasBundle(f.sha256, f.size)) << f.name;
    ExpectCacheVerifies();
    EXPECT_TRUE(fs::is_empty(cache.folder() / "partial"));
    EXPECT_TRUE(errors.empty());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().count, 26);
    EXPECT_EQ(progress.back().bytes, downloader->totalDownloadBytes());
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].count, progress[i - 1].count);
}

// Guards recovery: each fault, once, is retried (resuming where that keeps
// bytes) and the file still ends verified.
TEST_F(DownloaderTest, RecoversFromEachFaultOnce) {
    for (Fault fault : {Fault::ResetMidBody, Fault::Stall, Fault::NotFound, Fault::ServerError,
                        Fault::TruncatedBody, Fault::CorruptByte, Fault::WrongLength,
                        Fault::RangeNotSatisfiable}) {
        const DownloadFile file = Add(200000, 100 + static_cast<uint32_t>(fault));
        server.Inject(PathOf(file), fault);
        EXPECT_EQ(Run(Params({file})), DownloadStatus::Succeeded)
            << ToString(fault) << ": " << downloader->error();
        EXPECT_TRUE(cache.VerifyBundle(file.sha256, file.size)) << ToString(fault);
    }
    EXPECT_TRUE(errors.empty());
}

// Guards the retry of a file whose slot went to the next file once its bytes
// had arrived: with every slot busy it waits for one (never lost, never a
// slot too many) and every file still lands verified.
TEST_F(DownloaderTest, RetryAfterTheSlotWasGivenAwayWaitsForOne) {
    std::vector<DownloadFile> files;
    for (uint32_t i = 0; i < 16; ++i) {
        files.push_back(Add(30000 + i * 1013, 200 + i));
        if (i % 4 == 1)
            server.Inject(PathOf(files.back()), Fault::CorruptByte);
    }
    auto params = Params(files);
    params.maxConcurrent = 2;
    ASSERT_EQ(Run(params), DownloadStatus::Succeeded) << downloader->error();
    EXPECT_EQ(downloader->currentDownloadCount(), 16);
    ExpectCacheVerifies();
    EXPECT_TRUE(fs::is_empty(cache.folder() / "partial"));
}

// Guards the meaning of maxConcurrent with transfers spread over several
// lanes: the server never has more answers under way at once than that.
TEST_F(DownloaderTest, NoMoreTransfersAtOnceThanMaxConcurrent) {
    for (const int limit : {1, 3}) {
        FaultServer own;
        std::vector<DownloadFile> files;
        for (uint32_t i = 0; i < 24; ++i)
            files.push_back(Add(300000 + i * 977, 900 + 30 * limit + i, &own));
        auto params = Params(files);
        params.mainUrl = own.url() + "/pkg/";
        params.maxConcurrent = limit;
        ASSERT_EQ(Run(params), DownloadStatus::Succeeded) << downloader->error();
        EXPECT_GE(own.PeakBodiesInFlight(), 1);
        EXPECT_LE(own.PeakBodiesInFlight(), limit);
    }
    ExpectCacheVerifies();
}

// Guards the clean failure: a fault that never stops ends the download failed
// with that file's own error text, and nothing unverified enters the cache.
TEST_F(DownloaderTest, PersistentFaultFailsWithItsOwnErrorText) {
    struct Case {
        Fault fault;
        const char* text;
    } cases[] = {
        {Fault::NotFound, "HTTP 404"},
        {Fault::ServerError, "HTTP 500"},
        {Fault::Stall, "timed out (no data received for 0.5 s)"},
        {Fault::Trickle, "timed out (slower than 1024 bytes/s for 0.5 s)"},
        {Fault::ResetMidBody, "Failed to download"},
        {Fault::TruncatedBody, "wrong length: received 199990 bytes, expected 200000"},
        {Fault::CorruptByte, "SHA-256 does not match"},
        {Fault::WrongLength, "wrong length: the server sends 200016 bytes, expected 200000"},
    };
    for (const auto& c : cases) {
        errors.clear();
        const DownloadFile file = Add(200000, 200 + static_cast<uint32_t>(c.fault));
        server.Inject(PathOf(file), c.fault, -1);
        EXPECT_EQ(Run(Params({file})), DownloadStatus::Failed) << ToString(c.fault);
        const std::string prefix =
            "Failed to download '" + file.name + "' from '" + server.url() + "/pkg/";
        EXPECT_EQ(downloader->error().rfind(prefix, 0), 0u) << downloader->error();
        EXPECT_NE(downloader->error().find(c.text), std::string::npos) << downloader->error();
        EXPECT_EQ(errors, std::vector<std::string>{file.name + ": " + downloader->error()});
        EXPECT_FALSE(cache.HasBundle(file.sha256, file.size));
        EXPECT_EQ(server.RequestCount(PathOf(file)), 3) << ToString(c.fault);  // 1 + 2 retries
    }
}

// Guards resumption: a partial of the right file continues with Range; a
// server that ignores or refuses the range restarts it from byte 0; a partial
// holding wrong bytes is thrown away rather than served.
TEST_F(DownloaderTest, ResumesPartialsOrRestartsThemCleanly) {
    struct Case {
        const char* name;
        Fault fault;
        bool corruptPrefix;
        std::vector<std::string> ranges;
    } cases[] = {
        {"resume", Fault::None, false, {"bytes=50000-"}},
        {"range ignored", Fault::IgnoreRange, false, {"bytes=50000-"}},
        {"416", Fault::RangeNotSatisfiable, false, {"bytes=50000-", ""}},
        {"corrupt prefix", Fault::None, true, {"bytes=50000-", ""}},
    };
    uint32_t seed = 300;
    for (const auto& c : cases) {
        const DownloadFile file = Add(120000, seed++);
        std::string prefix = contents[file.sha256].substr(0, 50000);
        if (c.corruptPrefix)
            prefix[10] ^= 1;
        std::ofstream(cache.PartialPath(file.sha256), std::ios::binary) << prefix;
        if (c.fault != Fault::None)
            server.Inject(PathOf(file), c.fault);
        EXPECT_EQ(Run(Params({file})), DownloadStatus::Succeeded)
            << c.name << ": " << downloader->error();
        EXPECT_TRUE(cache.VerifyBundle(file.sha256, file.size)) << c.name;
        EXPECT_EQ(server.Ranges(PathOf(file)), c.ranges) << c.name;
        EXPECT_FALSE(fs::exists(cache.PartialPath(file.sha256))) << c.name;
    }
}

// Guards a connection dropped mid-body: the retry asks only for the rest.
TEST_F(DownloaderTest, RetryAfterResetAsksForTheRestOnly) {
    const DownloadFile file = Add(200000, 400);
    server.Inject(PathOf(file), Fault::ResetMidBody);
    ASSERT_EQ(Run(Params({file})), DownloadStatus::Succeeded) << downloader->error();
    const auto ranges = server.Ranges(PathOf(file));
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "");
    EXPECT_EQ(ranges[1].rfind("bytes=", 0), 0u);
    EXPECT_NE(ranges[1], "bytes=0-");
}

// Guards the writes of received bytes: files spanning many writes land whole
// and in order, and a connection dropped mid-file resumes after what was
// received (what waited for its write reaches the partial first).
TEST_F(DownloaderTest, LargeFilesLandWholeAndResumeAfterAReset) {
    std::vector<DownloadFile> files;
    for (uint32_t i = 0; i < 3; ++i)
        files.push_back(Add(6 * 1024 * 1024 + i * 12345, 450 + i));
    server.Inject(PathOf(files[1]), Fault::ResetMidBody);
    auto params = Params(files);
    params.maxConcurrent = 2;
    params.timeoutSeconds = 10;
    ASSERT_EQ(Run(params), DownloadStatus::Succeeded) << downloader->error();
    for (const auto& f : files)
        EXPECT_TRUE(cache.VerifyBundle(f.sha256, f.size)) << f.name;
    const auto ranges = server.Ranges(PathOf(files[1]));
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[1].rfind("bytes=", 0), 0u);
    EXPECT_GT(std::stoll(ranges[1].substr(6)), 1024 * 1024);
}

// Guards a failing disk write: the download fails with the write's own error
// at once (a retry cannot pass the file-size limit), leaving an empty partial
// and nothing in bundles/.
TEST_F(DownloaderTest, WriteFailureFailsWithItsOwnErrorText) {
    const DownloadFile file = Add(300000, 460);
    // Writes past 100,000 bytes of any file fail with EFBIG instead of a signal.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    limited.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const DownloadStatus status = Run(Params({file}));
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(status, DownloadStatus::Failed);
    EXPECT_NE(downloader->error().find("cannot write the partial file: File too large"),
              std::string::npos)
        << downloader->error();
    EXPECT_EQ(server.RequestCount(PathOf(file)), 1);
    EXPECT_FALSE(cache.HasBundle(file.sha256, file.size));
    EXPECT_EQ(fs::file_size(cache.PartialPath(file.sha256)), 0u);
}

// Guards a file that changes on the server between attempts: the mixed bytes
// never verify, so the file restarts and ends verified, or fails cleanly when
// the server now holds something else.
TEST_F(DownloaderTest, FileChangedBetweenAttempts) {
    const std::string before = mt::RandomBytes(150000, 500), after = mt::RandomBytes(150000, 501);
    const DownloadFile wanted = mt::FileOf(after);
    server.Serve(PathOf(wanted), before);
    server.Inject(PathOf(wanted), Fault::ResetMidBody);
    server.ChangeAfter(PathOf(wanted), 1, after);
    EXPECT_EQ(Run(Params({wanted})), DownloadStatus::Succeeded) << downloader->error();
    EXPECT_TRUE(cache.VerifyBundle(wanted.sha256, wanted.size));

    const DownloadFile old = mt::FileOf(mt::RandomBytes(150000, 502));
    server.Serve(PathOf(old), mt::RandomBytes(150000, 502));
    server.Inject(PathOf(old), Fault::ResetMidBody);
    server.ChangeAfter(PathOf(old), 1, after);
    EXPECT_EQ(Run(Params({old})), DownloadStatus::Failed);
    EXPECT_NE(downloader->error().find("SHA-256 does not match"), std::string::npos)
        << downloader->error();
    EXPECT_FALSE(cache.HasBundle(old.sha256, old.size));
    ExpectCacheVerifies();
}

// Guards the fallback host: it is tried once the main host's retries are used up.
TEST_F(DownloaderTest, FallsBackToTheSecondHost) {
    FaultServer fallback;
    const DownloadFile file = Add(80000, 600, &fallback);
    auto params = Params({file});
    params.fallbackUrl = fallback.url() + "/pkg";
    ASSERT_EQ(Run(params), DownloadStatus::Succeeded) << downloader->error();
    EXPECT_EQ(server.RequestCount(PathOf(file)), 0);  // the main host has no such file: 404s
    EXPECT_EQ(fallback.RequestCount(PathOf(file)), 1);
    EXPECT_TRUE(cache.VerifyBundle(file.sha256, file.size));
}

// Guards the up-front checks: a disk shortfall and an entry that would leave
// the cache fail at once with their own text, before any request.
TEST_F(DownloaderTest, RejectsBeforeAnyRequest) {
    const DownloadFile file = Add(5000, 700);
    auto params = Params({file});
    params.freeSpace = [](const fs::path&) { return std::optional<uint64_t>(4999); };
    EXPECT_EQ(Run(params), DownloadStatus::Failed);
    EXPECT_EQ(downloader->error(), "Not enough free disk space in '" + cache.folder().string() +
                                       "': the download needs 5000 bytes, 4999 are free");

    // What a partial holds already is not needed again (a partial longer than
    // its file is not a prefix of it and counts for nothing).
    const DownloadFile other = Add(1000, 701);
    const DownloadFile third = Add(100, 702);
    fs::create_directories(cache.PartialPath(file.sha256).parent_path());
    std::ofstream(cache.PartialPath(file.sha256)) << contents[file.sha256].substr(0, 3000);
    std::ofstream(cache.PartialPath(third.sha256)) << std::string(200, 'x');
    params = Params({file, other, third});
    params.freeSpace = [](const fs::path&) { return std::optional<uint64_t>(3099); };
    EXPECT_EQ(Run(params), DownloadStatus::Failed);
    EXPECT_EQ(downloader->error(), "Not enough free disk space in '" + cache.folder().string() +
                                       "': the download needs 3100 bytes, 3099 are free");

    DownloadFile escaping = file;
    escaping.name = "../../outside.bundle";
    EXPECT_EQ(Run(Params({escaping})), DownloadStatus::Failed);
    EXPECT_EQ(downloader->error(),
              "Failed to download '../../outside.bundle': the file name is not a plain file name");
    EXPECT_EQ(server.RequestCount(PathOf(file)), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "outside.bundle"));
}

// Guards the totals: cached files and repeated hashes are not downloaded again,
// and an empty list succeeds at once.
TEST_F(DownloaderTest, SkipsWhatTheCacheHolds) {
    const DownloadFile a = Add(3000, 800), b = Add(4000, 801);
    cache.StoreBundle(a.sha256, contents[a.sha256]);
    auto d = Downloader::Create(cache, Params({a, b, b}));
    EXPECT_EQ(d->totalDownloadCount(), 1);
    EXPECT_EQ(d->totalDownloadBytes(), 4000);

    EXPECT_EQ(Run(Params({a})), DownloadStatus::Succeeded);
    EXPECT_EQ(downloader->totalDownloadCount(), 0);
    EXPECT_EQ(server.RequestCount(PathOf(a)), 0);
}

// Guards cancellation: the download fails with its own text once every
// transfer has stopped, and the partial stays for a later resume.
TEST_F(DownloaderTest, CancelStopsAndKeepsThePartial) {
    const DownloadFile file = Add(300000, 900);
    server.Inject(PathOf(file), Fault::Stall, -1);
    auto params = Params({file});
    params.timeoutSeconds = 30;
    downloader = Downloader::Create(cache, params);
    downloader->Begin();
    ASSERT_TRUE(
        mt::PumpUntil(engine, [&] { return downloader->currentDownloadBytes() >= 150000; }));
    downloader->Cancel();
    const auto completion = downloader->completion();
    ASSERT_TRUE(mt::PumpUntil(
        engine, [&] { return completion.Done(); }, 5));
    EXPECT_EQ(downloader->status(), DownloadStatus::Failed);
    EXPECT_EQ(downloader->error(), "Download cancelled");
    EXPECT_EQ(fs::file_size(cache.PartialPath(file.sha256)), 150000u);
}

// Guards shutdown: when the HTTP client cancels every transfer, the download
// ends failed at once instead of retrying the cancelled files.
TEST_F(DownloaderTest, ClientCancelAllEndsTheDownload) {
    const DownloadFile file = Add(300000, 901);
    server.Inject(PathOf(file), Fault::Stall, -1);
    auto params = Params({file});
    params.timeoutSeconds = 30;
    downloader = Downloader::Create(cache, params);
    downloader->Begin();
    ASSERT_TRUE(
        mt::PumpUntil(engine, [&] { return downloader->currentDownloadBytes() >= 150000; }));
    framework::HttpClient::Shared().CancelAll();
    const auto completion = downloader->completion();
    ASSERT_TRUE(mt::PumpUntil(
        engine, [&] { return completion.Done(); }, 5));
    EXPECT_EQ(downloader->error(), "Download cancelled");
    EXPECT_EQ(server.RequestCount(PathOf(file)), 1);
}

// Guards against bundle retries in lockstep and unlogged: files that failed
// together come back at spread-out times, each retry is logged with its cause,
// and a 503's Retry-After is waited for.
TEST_F(DownloaderTest, RetriesAreSpreadLoggedAndHonourRetryAfter) {
    std::mutex mutex;
    std::vector<std::string> warnings;
    framework::Log::SetObserver([&](framework::LogLevel level, const std::string& line) {
        std::lock_guard lock(mutex);
        if (level == framework::LogLevel::Warning)
            warnings.push_back(line);
    });
    std::vector<DownloadFile> files;
    for (uint32_t i = 0; i < 12; ++i) {
        files.push_back(Add(1000, 400 + i));
        server.Inject(PathOf(files.back()), Fault::ServerError);
    }
    auto params = Params(files);
    params.maxConcurrent = 4;  // the fault server's listen backlog is small
    params.timeoutSeconds = 5;
    params.backoffSeconds = 0.2;
    ASSERT_EQ(Run(params), DownloadStatus::Succeeded) << downloader->error();
    std::vector<double> gaps;
    for (const auto& file : files) {
        const auto times = server.RequestTimes(PathOf(file));
        ASSERT_EQ(times.size(), 2u);
        gaps.push_back(times[1] - times[0]);
    }
    const auto [low, high] = std::minmax_element(gaps.begin(), gaps.end());
    EXPECT_GE(*low, 0.09);
    EXPECT_GT(*high - *low, 0.03) << "the retries came back together";
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(warnings.size(), files.size());
        EXPECT_NE(warnings[0].find("(retry 1 of 2): HTTP 500"), std::string::npos) << warnings[0];
    }

    const DownloadFile busy = Add(1000, 500);
    server.Inject(PathOf(busy), Fault::Unavailable);
    ASSERT_EQ(Run(Params({busy})), DownloadStatus::Succeeded) << downloader->error();
    const auto times = server.RequestTimes(PathOf(busy));
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[1] - times[0], 0.99);
    framework::Log::SetObserver({});
}

// Guards against links planted in the cache: a download never writes through
// a link in partial/ (or a partial/ that is itself a link), a link in bundles/
// never counts as a bundle, and a link or a FIFO never reads as a manifest or
// the active record (a FIFO would block the boot for ever).
TEST_F(DownloaderTest, PlantedLinksAreNeverFollowed) {
    const fs::path victim = dir.path() / "victim.txt";
    std::ofstream(victim) << "precious";
    const DownloadFile viaPartial = Add(150000, 600);
    fs::create_symlink(victim, cache.PartialPath(viaPartial.sha256));
    const DownloadFile viaBundle = Add(1000, 601);
    const fs::path outside = dir.path() / "outside.bundle";
    std::ofstream(outside, std::ios::binary) << contents[viaBundle.sha256];
    fs::create_symlink(outside, cache.BundlePath(viaBundle.sha256));
    EXPECT_FALSE(cache.HasBundle(viaBundle.sha256, viaBundle.size));
    ASSERT_EQ(Run(Params({viaPartial, viaBundle})), DownloadStatus::Succeeded)
        << downloader->error();
    const std::string kept = manna::testing::ReadFile(victim);
    EXPECT_TRUE(kept == "precious") << "the file outside the cache was written";
    for (const auto& file : {viaPartial, viaBundle}) {
        EXPECT_FALSE(fs::is_symlink(cache.BundlePath(file.sha256)));
        EXPECT_TRUE(cache.VerifyBundle(file.sha256, file.size));
    }

    // A partial/ folder that is a link is replaced when the cache opens.
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directory(elsewhere);
    const fs::path folder = dir.path() / "linked";
    { Cache first(folder); }
    fs::remove(folder / "partial");
    fs::create_directory_symlink(elsewhere, folder / "partial");
    Cache linked(folder);
    EXPECT_FALSE(fs::is_symlink(folder / "partial"));
    EXPECT_TRUE(fs::is_directory(folder / "partial"));

    fs::create_symlink(victim, cache.folder() / "manifests" / "P_1.manifest");
    EXPECT_THROW(cache.ReadManifest("P_1.manifest"), assets::CacheError);
    ASSERT_EQ(mkfifo((cache.folder() / "active").c_str(), 0644), 0);
    try {
        cache.LoadActive();
        ADD_FAILURE() << "a FIFO read as the active record";
    } catch (const assets::CacheError& e) {
        EXPECT_NE(std::string(e.what()).find("is not a regular file"), std::string::npos)
            << e.what();
    }
}

// Guards against a file told to wait holding its transfer slot: with one
// slot and the first file told "Retry-After: 2", every other file is asked
// for while it waits, and it still lands verified.
TEST_F(DownloaderTest, AFileToldToWaitGivesItsSlotToTheNext) {
    std::vector<DownloadFile> files;
    for (uint32_t i = 0; i < 5; ++i)
        files.push_back(Add(20000 + i * 101, 700 + i));
    server.SetRetryAfter("2");
    server.Inject(PathOf(files[0]), Fault::TooManyRequests);
    auto params = Params(files);
    params.maxConcurrent = 1;
    ASSERT_EQ(Run(params), DownloadStatus::Succeeded) << downloader->error();
    const auto waited = server.RequestTimes(PathOf(files[0]));
    ASSERT_EQ(waited.size(), 2u);
    EXPECT_GE(waited[1] - waited[0], 1.9);
    for (size_t i = 1; i < files.size(); ++i) {
        const auto times = server.RequestTimes(PathOf(files[i]));
        ASSERT_EQ(times.size(), 1u);
        EXPECT_LT(times[0], waited[1]) << "file " << i << " waited for the slot";
    }
    ExpectCacheVerifies();
}

// Guards against a host that turns everyone away holding the download for
// its Retry-After (a first install of minutes): once it has asked three files
// to wait, the rest of the download goes to the fallback host, the waiting
// files too; a single Retry-After over the limit goes there at once; and
// without a fallback host such a wait is cut to the limit (1 s here).
TEST_F(DownloaderTest, RetryAfterSendsTheDownloadToTheFallbackOrWaitsTheLimit) {
    std::mutex mutex;
    std::vector<std::string> warnings;
    framework::Log::SetObserver([&](framework::LogLevel level, const std::string& line) {
        std::lock_guard lock(mutex);
        if (level == framework::LogLevel::Warning)
            warnings.push_back(line);
    });
    const auto logged = [&](const std::string& part) {
        std::lock_guard lock(mutex);
        return std::count_if(warnings.begin(), warnings.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    };
    FaultServer fallback;
    server.SetRetryAfter("30");
    std::vector<DownloadFile> files;
    for (uint32_t i = 0; i < 12; ++i) {
        files.push_back(Add(5000 + i * 37, 800 + i));
        fallback.Serve(PathOf(files.back()), contents[files.back().sha256]);
        server.Inject(PathOf(files.back()), Fault::TooManyRequests, -1);
    }
    auto params = Params(files);
    params.fallbackUrl = fallback.url() + "/pkg/";
    params.maxConcurrent = 4;
    // Long enough that no request times out on a loaded or sanitized build:
    // a timeout would send a file to the fallback twice.
    params.timeoutSeconds = 30;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Run(params), DownloadStatus::Succeeded) << downloader->error();
    // Far below the 30 s the host asked for: the waiting files went elsewhere.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
    int onMain = 0;
    for (const auto& file : files) {
        onMain += server.RequestCount(PathOf(file));
        EXPECT_EQ(fallback.RequestCount(PathOf(file)), 1);
    }
    EXPECT_LT(onMain, static_cast<int>(files.size())) << "every file asked the main host";
    EXPECT_EQ(logged("The host '" + server.url() +
                     "/pkg/' asked 3 files to wait (Retry-After): "
                     "the rest of the download goes to the fallback host '" +
                     fallback.url() + "/pkg/'"),
              1);
    ExpectCacheVerifies();

    // One file, told to wait a day.
    server.SetRetryAfter("86400");
    const DownloadFile day = Add(3000, 850, &fallback);
    server.Serve(PathOf(day), contents[day.sha256]);
    server.Inject(PathOf(day), Fault::Unavailable);
    auto one = Params({day});
    one.fallbackUrl = fallback.url() + "/pkg/";
    ASSERT_EQ(Run(one), DownloadStatus::Succeeded) << downloader->error();
    EXPECT_EQ(fallback.RequestCount(PathOf(day)), 1);
    EXPECT_EQ(logged("after '" + server.url() + "/pkg/" + day.name +
                     "': HTTP 503, asked to wait 86400 s (Retry-After), over the 60 s limit"),
              1);

    // No fallback host: the limit's wait, then the main host again.
    const DownloadFile alone = Add(3000, 860);
    server.Inject(PathOf(alone), Fault::TooManyRequests);
    auto capped = Params({alone});
    capped.maxRetryAfterSeconds = 1;
    ASSERT_EQ(Run(capped), DownloadStatus::Succeeded) << downloader->error();
    const auto times = server.RequestTimes(PathOf(alone));
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[1] - times[0], 0.99);
    EXPECT_LT(times[1] - times[0], 3.0);
    EXPECT_EQ(logged("HTTP 429, asked to wait 86400 s (Retry-After), waiting the 1 s limit"), 1);
    framework::Log::SetObserver({});
}

// Failure rows of the boot: each must log as the boot's own lines say and leave
// the boot in its procedure, never crash it and never run unverified code.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "pipeline/PipelineFixture.h"
#include "platform/assets/tools/PackageServer.h"
#include "platform/framework/Settings.h"

using namespace manna;
using assets::PlayMode;
using framework::LogLevel;
using manna::testing::Fault;
using manna::testing::Pipeline;

namespace {

class BootFailure : public ::testing::Test {
protected:
    void SetUp() override {
        p.PackVersion("1.0.0");
        p.ServePackage();
    }
    // The boot must stay in the procedure for a good while (2 s of frames).
    void ExpectStaysIn(const std::string& procedure) {
        p.StepFrames(100);
        EXPECT_EQ(p.Current(), procedure);
        EXPECT_FALSE(p.GameMgrRunning());
    }
    Pipeline p;
};

}  // namespace

// Update data with an empty host and a fallback host must redirect only the
// fallback; extra keys and a missing notice are fine.
TEST_F(BootFailure, UpdateDataRedirectsOnlyTheHostsItNames) {
    const std::string fallback = p.server.url() + "/";
    p.ServeUpdateData(R"({"HostServerURL": "", "FallbackHostServerURL": ")" + fallback +
                      R"(", "Extra": [1, 2], "UpdateType": 1, "UpdateStyle": 1})");
    p.Boot();
    ASSERT_TRUE(p.ReachProcedure("ProcedureUpdateVersion"));
    const auto& settings = framework::Settings::Current();
    EXPECT_EQ(settings.GetString("resource.hostServerURL", ""), p.server.url());
    EXPECT_EQ(settings.GetString("resource.fallbackHostServerURL", ""), fallback);
    EXPECT_TRUE(
        p.Logged(LogLevel::Info, "RequestUpdateData, proxy:" + p.server.url() + "/update-data"));
    // No notice means no download: the downloader step stays.
    ASSERT_TRUE(p.ReachProcedure("ProcedureCreateDownloader"));
    ExpectStaysIn("ProcedureCreateDownloader");
    EXPECT_TRUE(p.unhandled.empty());
}

// Package initialisation must go on without a record when the update data is
// empty (no warning of its own), malformed (a warning with the error), not
// configured (the fixed error line) or timing out (the HTTP utility's warning).
TEST_F(BootFailure, PackageInitialisationGoesOnWithoutUpdateData) {
    struct Case {
        std::string name;
        std::function<void(Pipeline&)> arrange;
        std::function<void(Pipeline&)> check;
    } cases[] = {
        {"empty", [](Pipeline& p) { p.ServeUpdateData(""); },
         [](Pipeline& p) {
             for (const auto& line : p.lines)
                 EXPECT_NE(line.level, LogLevel::Warning) << line.text;
         }},
        {"malformed", [](Pipeline& p) { p.ServeUpdateData("{\"UpdateType\": "); },
         [](Pipeline& p) {
             const auto found = p.Containing("UpdateData: malformed JSON");
             ASSERT_EQ(found.size(), 1u);
             EXPECT_EQ(found[0].level, LogLevel::Warning);
         }},
        {"wrong type", [](Pipeline& p) { p.ServeUpdateData(R"({"UpdateType": "x"})"); },
         [](Pipeline& p) {
             EXPECT_EQ(p.Containing("key 'UpdateType' must be an integer").size(), 1u);
         }},
        {"no url", [](Pipeline& p) { p.settings["updateData"]["url"] = ""; },
         [](Pipeline& p) {
             EXPECT_TRUE(
                 p.Logged(LogLevel::Error, "LoadMgr.RequestVersion, remote url is empty or null"));
             EXPECT_EQ(p.server.RequestCount("/update-data"), 0);
         }},
        {"server error", [](Pipeline& p) { p.server.Inject("/update-data", Fault::ServerError); },
         [](Pipeline& p) {
             // The whole line: a bare "500" can also be part of the server's port.
             EXPECT_TRUE(p.Logged(LogLevel::Warning, "Failed to fetch '" + p.server.url() +
                                                         "/update-data': HTTP 500"));
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline fresh;
        fresh.PackVersion("1.0.0");
        fresh.ServePackage();
        c.arrange(fresh);
        fresh.Boot();
        ASSERT_TRUE(fresh.ReachProcedure("ProcedureUpdateVersion")) << fresh.Current();
        c.check(fresh);
    }
}

// An update-data endpoint that never answers must be given up after the
// 5-second timeout with the HTTP utility's warning, and the boot must go on.
TEST_F(BootFailure, UpdateDataTimeoutLetsTheBootGoOn) {
    p.server.Inject("/update-data", Fault::NoAnswer, -1);
    p.Boot();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(p.ReachProcedure("ProcedureUpdateVersion", 20));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4900));
    EXPECT_EQ(p.server.RequestCount("/update-data"), 1);
    const auto warnings = p.Containing("timed out");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, LogLevel::Warning);
}

// A failed version request must log its error and keep the boot in
// ProcedureUpdateVersion; a missing network is only warned about.
TEST_F(BootFailure, VersionRequestFailureStays) {
    p.server.Inject(p.FilePath("DefaultPackage.version"), Fault::NotFound, -1);
    p.Boot();
    p.engine->SetInternetReachability(engine::NetworkReachability::NotReachable);
    ASSERT_TRUE(p.ReachProcedure("ProcedureUpdateVersion"));
    EXPECT_TRUE(p.Logged(LogLevel::Warning, "The device is not connected to the network"));
    ExpectStaysIn("ProcedureUpdateVersion");
    EXPECT_GE(p.server.RequestCount(p.FilePath("DefaultPackage.version")), 1);
    // The file and the status together: a bare "404" can also be part of the port.
    const std::string notFound = p.FilePath("DefaultPackage.version") + "': HTTP 404";
    ASSERT_TRUE(p.StepUntil([&] { return !p.Containing(notFound).empty(); }));
    EXPECT_EQ(p.Containing(notFound).front().level, LogLevel::Error);
    EXPECT_EQ(p.Current(), "ProcedureUpdateVersion");
}

// A manifest whose signature does not match must be refused with the error
// naming it, and the boot must stay in ProcedureUpdateManifest.
TEST_F(BootFailure, ManifestWithBadSignatureStays) {
    const std::string sig = p.lastPack.signatureFile;
    std::string bytes = manna::testing::ReadBytes(p.lastPack.packageFolder / sig);
    bytes[0] ^= 0x20;
    p.server.Serve(p.FilePath(sig), bytes);
    p.Boot();
    ASSERT_TRUE(p.ReachProcedure("ProcedureUpdateManifest"));
    ASSERT_TRUE(p.StepUntil([&] { return !p.Containing("signature").empty(); }));
    const auto line = p.Containing("signature").front();
    EXPECT_EQ(line.level, LogLevel::Error);
    EXPECT_NE(line.text.find(p.lastPack.manifestFile), std::string::npos) << line.text;
    ExpectStaysIn("ProcedureUpdateManifest");
}

// With files missing and the switch off, the downloader step must stay after
// its count line, asking nothing.
TEST_F(BootFailure, SwitchOffWithFilesMissingStays) {
    p.settings["updateData"]["enabled"] = false;
    p.Boot();
    ASSERT_TRUE(p.ReachProcedure("ProcedureCreateDownloader"));
    ExpectStaysIn("ProcedureCreateDownloader");
    EXPECT_TRUE(p.Logged(LogLevel::Info, "Found total 5 files that need download ！"));
    EXPECT_EQ(p.CountLines("On RequestVersion"), 0);
    EXPECT_EQ(p.server.RequestCount("/update-data"), 0);
}

// The downloader's own update-data request: an unusable body must write a
// fatal line and end as an unhandled error; a transport failure only the
// unhandled error; a style outside the enumeration its style error line. The
// boot stays in every case.
TEST_F(BootFailure, DownloaderUpdateDataFailuresStay) {
    struct Case {
        std::string name;
        std::string body;
        Fault fault;
        std::string fatal;  // "" when no fatal line is expected
        std::string error;
    } cases[] = {
        {"empty", "", Fault::None, "UpdateData: the response is empty", ""},
        {"malformed", "[1,", Fault::None, "UpdateData: malformed JSON", ""},
        {"transport", "{}", Fault::ServerError, "", ""},
        {"style 7", R"({"UpdateType": 1, "UpdateStyle": 7, "UpdateNotice": 2})", Fault::None, "",
         "LoadMgr._CheckUpdate, style is error,code:7"},
        {"style None", R"({"UpdateType": 1, "UpdateNotice": 2})", Fault::None, "",
         "LoadMgr._CheckUpdate, style is error,code:None"},
        {"force notice", R"({"UpdateType": 1, "UpdateStyle": 1, "UpdateNotice": 1})", Fault::None,
         "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline f;
        f.PackVersion("1.0.0");
        f.ServePackage();
        // Package initialisation reads a good record; the downloader's request is the case.
        f.ServeUpdateData(R"({"UpdateType": 0})");
        f.server.ChangeAfter("/update-data", 1, c.body);
        const auto requests = [&] { return f.server.RequestCount("/update-data"); };
        if (c.fault != Fault::None) {
            f.Boot();
            ASSERT_TRUE(f.ReachProcedure("ProcedureUpdateVersion"));
            f.server.Inject("/update-data", c.fault, -1);
        } else {
            f.Boot();
        }
        ASSERT_TRUE(f.ReachProcedure("ProcedureCreateDownloader"));
        const bool failed = !c.fatal.empty() || c.fault != Fault::None;
        ASSERT_TRUE(f.StepUntil([&] { return requests() == 2; }));
        f.StepUntil([&] { return !f.unhandled.empty(); }, failed ? 5 : 0.5);
        f.StepFrames(20);
        EXPECT_EQ(f.Current(), "ProcedureCreateDownloader");
        int fatal = 0;
        for (const auto& line : f.lines)
            fatal += line.level == LogLevel::Fatal;
        if (c.fatal.empty()) {
            EXPECT_EQ(fatal, 0);
        } else {
            ASSERT_EQ(f.Containing(c.fatal).size(), 1u);
            EXPECT_EQ(f.Containing(c.fatal)[0].level, LogLevel::Fatal);
        }
        EXPECT_EQ(f.unhandled.size(), failed ? 1u : 0u);
        if (!c.error.empty()) {
            EXPECT_TRUE(f.Logged(LogLevel::Error, c.error));
        }
    }
}

// A bundle modified on the server must fail the download: the boot stays in
// ProcedureDownloadFile with no procedure line of its own, and the modified
// module never runs.
TEST_F(BootFailure, ModifiedBundleOnTheServerNeverRuns) {
    const std::string bundle = p.BundleFileOf("GameLogic.dll");
    std::string bytes = manna::testing::ReadBytes(p.lastPack.packageFolder / bundle);
    bytes[bytes.size() / 2] ^= 0x01;
    p.server.Serve(p.FilePath(bundle), bytes);
    p.Boot();
    ASSERT_TRUE(p.ReachProcedure("ProcedureDownloadFile"));
    ExpectStaysIn("ProcedureDownloadFile");
    ASSERT_TRUE(p.StepUntil([&] { return p.resources->currentDownloader()->IsDone(); }, 30));
    p.StepFrames(20);
    EXPECT_EQ(p.Current(), "ProcedureDownloadFile");
    EXPECT_EQ(p.CountLines("下载完成!!!"), 0);
    EXPECT_TRUE(p.Containing("LoadAsset: [").empty());
    const auto downloader = p.resources->currentDownloader();
    ASSERT_TRUE(downloader);
    EXPECT_EQ(downloader->status(), assets::OperationStatus::Failed);
    // The asset package system names the file; the procedure adds nothing.
    const auto named = p.Containing(bundle);
    ASSERT_FALSE(named.empty()) << "no line names the failing file";
    EXPECT_EQ(named.back().level, LogLevel::Error);
    EXPECT_NE(downloader->error().find(bundle), std::string::npos);
    EXPECT_FALSE(p.GameMgrRunning());
}

// A cached module bundle of the right size but altered bytes must be found by
// the next boot's cache check and fetched again in that same run, before
// anything loads it: the game starts on the genuine module.
TEST_F(BootFailure, ModuleAlteredInTheCacheIsFetchedAgainBeforeUse) {
    p.Boot();
    ASSERT_TRUE(p.ReachProcedure("ProcedureStartGame"));
    p.Shutdown();
    const std::string bundle = p.BundleFileOf("GameLogic.dll");
    const auto cached = p.CacheFolder() / Pipeline::kPackage / "bundles" / bundle;
    std::string bytes = manna::testing::ReadBytes(cached);
    ASSERT_FALSE(bytes.empty());
    bytes[bytes.size() / 2] ^= 0x01;
    std::ofstream(cached, std::ios::binary) << bytes;
    p.lines.clear();
    p.Boot();
    ASSERT_TRUE(p.StepUntil([&] { return p.GameMgrRunning(); }, 10)) << p.Current();
    EXPECT_TRUE(p.Logged(LogLevel::Warning,
                         "Bundle '" + bundle + "' failed its check and is removed from the cache"));
    EXPECT_TRUE(p.Logged(LogLevel::Info, "Found total 1 files that need download ！"));
    EXPECT_TRUE(p.Logged(LogLevel::Debug, "Assembly [ GameLogic ] loaded"));
    EXPECT_EQ(manna::testing::ReadBytes(cached),
              manna::testing::ReadBytes(p.ServerRoot() / Pipeline::kPackage / bundle));
}

// Guards against a stalling primary host ending every boot after the step's
// 60 s: the version, manifest and signature requests give each attempt the
// configured timeout (1 s here), retry, then go to the healthy fallback host
// within the step's own limit, and the game starts.
TEST_F(BootFailure, StallingPrimaryHostFallsBackAndTheGameStarts) {
    manna::testing::FaultServer silent;
    for (const auto& entry :
         std::filesystem::directory_iterator(p.ServerRoot() / Pipeline::kPackage)) {
        const std::string path = p.FilePath(entry.path().filename().string());
        silent.Serve(path, manna::testing::ReadBytes(entry.path()));
        silent.Inject(path, Fault::NoAnswer, -1);
    }
    p.settings["resource"]["hostServerURL"] = silent.url();
    p.settings["resource"]["downloader"] = {{"timeoutSeconds", 1}, {"retry", 1}};
    p.Boot();
    ASSERT_TRUE(p.ReachProcedure("ProcedureStartGame", 45)) << "stuck in " << p.Current();
    p.StepFrames(3);
    EXPECT_TRUE(p.GameMgrRunning());
    for (const std::string file : {"DefaultPackage.version", "DefaultPackage_1.0.0.manifest"}) {
        const auto moved = p.Containing("Trying the fallback host '" + p.server.url() +
                                        p.FilePath(file) + "' after '" + silent.url());
        ASSERT_EQ(moved.size(), 1u) << file;
        EXPECT_NE(moved[0].text.find("timed out after 1 s (2 attempts)"), std::string::npos)
            << moved[0].text;
    }
    EXPECT_EQ(p.server.RequestCount(p.FilePath("DefaultPackage.version")), 1);
}

namespace {

// Clients that each send a request one byte every 1 to 1.5 s (it would take
// them minutes to finish), and connect again whenever they are cut off.
class Tricklers {
public:
    Tricklers(int port, int count) : thread_([this, port, count] { Run(port, count); }) {}
    ~Tricklers() {
        stop_ = true;
        thread_.join();
    }
    int connected() const { return connected_; }
    int cutOff() const { return cutOff_; }

private:
    static int Connect(int port) {
        const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(sock);
            return -1;
        }
        return sock;
    }
    void Run(int port, int count) {
        using Clock = std::chrono::steady_clock;
        const std::string request =
            "GET /DefaultPackage/DefaultPackage.version HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "User-Agent: a very slow client indeed\r\nAccept: */*\r\n\r\n";
        struct Client {
            int fd = -1;
            size_t sent = 0;
            Clock::time_point next;
        };
        std::vector<Client> clients(static_cast<size_t>(count));
        std::mt19937 random(25);
        while (!stop_) {
            const auto now = Clock::now();
            for (auto& c : clients) {
                if (c.fd < 0) {
                    c.fd = Connect(port);
                    c.sent = 0;
                    c.next = now;
                    if (c.fd >= 0)
                        ++connected_;
                }
                if (c.fd < 0 || now < c.next)
                    continue;
                const char byte = request[c.sent % request.size()];
                if (::send(c.fd, &byte, 1, MSG_NOSIGNAL) != 1) {
                    ::close(c.fd);
                    c.fd = -1;
                    ++cutOff_;
                    continue;
                }
                ++c.sent;
                c.next = now + std::chrono::milliseconds(1000 + random() % 500);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (auto& c : clients)
            if (c.fd >= 0)
                ::close(c.fd);
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> connected_{0};
    std::atomic<int> cutOff_{0};
    std::thread thread_;  // last: it runs over the members above
};

}  // namespace

// Guards against slow clients holding every connection thread of the package
// server (`manna serve`): with 300 clients trickling a byte a second, a boot
// against it still gets its version, manifest and bundles and starts the
// game, because a connection that has not sent its whole request in time is
// closed.
TEST_F(BootFailure, TricklingClientsDoNotStopTheServerABootDownloadsFrom) {
    assets::PackageServerOptions options;
    options.root = p.ServerRoot();
    assets::PackageServer server(options);
    server.Start();
    Tricklers tricklers(server.Port(), 300);
    // Every trickler connected and sending before the boot asks anything.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (tricklers.connected() < 300 && std::chrono::steady_clock::now() < settled)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(tricklers.connected(), 300);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    p.settings["resource"]["hostServerURL"] = server.BaseUrl();
    p.settings["resource"]["fallbackHostServerURL"] = server.BaseUrl();
    p.Boot();
    ASSERT_TRUE(p.ReachProcedure("ProcedureStartGame", 45)) << "stuck in " << p.Current();
    p.StepFrames(3);
    EXPECT_TRUE(p.GameMgrRunning());
    // The boot may have been served before the first trickler ran out of time.
    const auto cut = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (tricklers.cutOff() == 0 && std::chrono::steady_clock::now() < cut)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(tricklers.cutOff(), 0) << "no slow client was ever cut off";
}

// A bundle the server does not have must be named as a person knows it (its
// logical bundle, package and version) beside its file, and an info line must
// have said which version became active: a publisher who forgot to upload a
// file finds which one from the player's log alone.
TEST_F(BootFailure, MissingBundleNamesItsBundleAndVersion) {
    const std::string file = p.BundleFileOf("GameLogic.dll");
    p.server.Inject(p.FilePath(file), Fault::NotFound, -1);
    p.settings["resource"]["downloader"] = {{"retry", 0}};
    p.Boot();
    const std::string named = "Failed to download '" + file + "' (bundle 'code' of " +
                              std::string(Pipeline::kPackage) + " 1.0.0) from '";
    ASSERT_TRUE(p.StepUntil([&] { return !p.Containing(named).empty(); }));
    const auto line = p.Containing(named).front();
    EXPECT_EQ(line.level, LogLevel::Error);
    EXPECT_NE(line.text.find("': HTTP 404"), std::string::npos) << line.text;
    const auto active = p.Containing("': version 1.0.0 (sequence ");
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].level, LogLevel::Info);
    EXPECT_NE(active[0].text.find(") is active, from the server"), std::string::npos)
        << active[0].text;
}

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "assets/fixtures/DownloadFixture.h"
#include "platform/framework/HttpClient.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

extern char** environ;

using namespace manna;
namespace mt = manna::testing;
namespace fs = std::filesystem;

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// nginx serving a folder on a loopback port, with its own configuration,
// prefix and pid file under a temporary folder; stopped with the object.
class Nginx {
public:
    explicit Nginx(const fs::path& root) {
        port_ = FreeLoopbackPort();
        const fs::path prefix = work_.path();
        fs::create_directories(prefix / "logs");
        std::ofstream conf(prefix / "nginx.conf");
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << (prefix / "nginx.pid").string() << ";\n"
             << "error_log " << (prefix / "logs/error.log").string() << " warn;\n"
             << "events { worker_connections 256; }\n"
             << "http {\n  access_log off;\n  default_type application/octet-stream;\n";
        for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "  " << t << "_temp_path " << (prefix / t).string() << ";\n";
        conf << "  server { listen 127.0.0.1:" << port_ << "; root " << root.string() << "; }\n}\n";
        conf.close();
        const std::string confPath = (prefix / "nginx.conf").string(),
                          prefixPath = prefix.string() + "/",
                          errorLog = (prefix / "logs/error.log").string();
        nginx_ = std::make_unique<mt::ChildProcess>(
            std::vector<std::string>{kNginx, "-p", prefixPath, "-c", confPath, "-e", errorLog});
        for (int i = 0; i < 500 && nginx_->started() && !Accepts(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Nginx() {
        nginx_->Signal(SIGTERM);
        nginx_->Wait();
    }
    bool running() const { return nginx_->started() && Accepts(port_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    mt::TempDir work_;
    int port_ = 0;
    std::unique_ptr<mt::ChildProcess> nginx_;
};

}  // namespace

// Guards the whole road against a real static-file server (the same files a
// CDN would serve): many files at once, one resumed from a partial with a
// genuine Range answer, all verified into the cache.
TEST(DownloadNginx, DownloadsStaticFilesVerified) {
    if (access(kNginx, X_OK) != 0)
        GTEST_SKIP() << "nginx is not installed";
    mt::TempDir dir;
    fs::create_directories(dir.path() / "www/pkg");
    std::vector<assets::DownloadFile> files;
    std::string firstBytes;
    for (uint32_t i = 0; i < 40; ++i) {
        const std::string bytes = mt::RandomBytes(10000 + i * 25000, 7000 + i);
        files.push_back(mt::FileOf(bytes));
        if (i == 0)
            firstBytes = bytes;
        std::ofstream(dir.path() / "www/pkg" / files.back().name, std::ios::binary) << bytes;
    }
    Nginx nginx(dir.path() / "www");
    if (!nginx.running())
        GTEST_SKIP() << "nginx did not start";

    engine::Engine engine;
    assets::Cache cache(dir.path() / "cache");
    std::ofstream(cache.PartialPath(files[0].sha256), std::ios::binary)
        << firstBytes.substr(0, 4000);
    assets::DownloaderParams params;
    params.files = files;
    params.mainUrl = nginx.url() + "/pkg";
    params.timeoutSeconds = 5;
    auto downloader = assets::Downloader::Create(cache, params);
    downloader->Begin();
    const auto completion = downloader->completion();
    ASSERT_TRUE(mt::PumpUntil(
        engine, [&] { return completion.Done(); }, 30));
    ASSERT_EQ(downloader->status(), assets::DownloadStatus::Succeeded) << downloader->error();
    for (const auto& f : files)
        EXPECT_TRUE(cache.VerifyBundle(f.sha256, f.size)) << f.name;
    EXPECT_TRUE(fs::is_empty(cache.folder() / "partial"));
}

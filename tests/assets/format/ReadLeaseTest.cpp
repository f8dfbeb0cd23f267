#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/assets/format/ReadLease.h"
#include "support/TempDir.h"

using manna::assets::ReadLease;
namespace mt = manna::testing;

namespace {

// Another process opens the file for writing and changes a byte; it gives up
// (exit 1) when its open is held back for seconds, as it would be were the
// lease's holder never told.
void WriteFromAnotherProcess(const std::string& path) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);
        const int fd = ::open(path.c_str(), O_WRONLY);
        _exit(fd >= 0 && ::pwrite(fd, "X", 1, 0) == 1 ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer was held back";
}

}  // namespace

// Guards what lets a load skip hashing bytes verified before: a lease stays
// intact while nobody writes, and any writer breaks it before it may write,
// also when the lease was taken on a thread that has ended since and when
// several readers hold the same file.
TEST(ReadLease, AWriterBreaksEveryLeaseBeforeItWrites) {
    mt::TempDir dir;
    const std::string path = dir.Write("bundle", "verified bytes");
    const int first = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int second = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ReadLease a, b;
    std::thread([&] { a = ReadLease(first); }).join();
    b = ReadLease(second);
    ASSERT_TRUE(a.Intact() && b.Intact()) << "leases are had on a file of our own";

    WriteFromAnotherProcess(path);
    EXPECT_FALSE(a.Intact());
    EXPECT_FALSE(b.Intact());
    a.Release();
    b.Release();
    ::close(first);
    ::close(second);
}

// A file someone has open for writing gets no lease, so its reads are never
// taken as unchanged.
TEST(ReadLease, AFileOpenForWritingIsNeverIntact) {
    mt::TempDir dir;
    const std::string path = dir.Write("bundle", "bytes");
    const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(ReadLease(reader).Intact());
    EXPECT_FALSE(ReadLease(-1).Intact());
    ::close(writer);
    ReadLease lease(reader);
    EXPECT_TRUE(lease.Intact());
    lease.Release();
    EXPECT_FALSE(lease.Intact());
    ::close(reader);
}

#include "platform/assets/format/ReadLease.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

namespace manna::assets {

namespace {

// Leases are kept for descriptors below this; a higher one goes without.
constexpr int kMaxFd = 1 << 16;

// Per descriptor: 1 while a lease is held and unbroken. Set by the owner,
// cleared by the handler (before it lets the lease go) or by Release.
std::atomic<unsigned char> g_intact[kMaxFd];
std::atomic<unsigned long> g_broken{0};

// The signal a broken lease sends: a real-time one, so that the breaks of
// several leases at once (two readers of one file) are queued one by one
// rather than merged into one.
int LeaseSignal() {
    return SIGRTMIN + 4;
}

void BreakLease(int fd) {
    if (g_intact[fd].exchange(0, std::memory_order_seq_cst) != 0)
        g_broken.fetch_add(1, std::memory_order_relaxed);
    // The writer waits for this; every reader checking afterwards sees the
    // lease broken.
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
}

// The kernel names the descriptor in si_fd. When its queue of real-time
// signals is full it sends a plain SIGIO instead, naming none: every lease
// is let go then. Only async-signal-safe calls here.
void OnLeaseBreak(int signal, siginfo_t* info, void*) {
    const int interrupted = errno;  // the interrupted code's, which fcntl may change
    if (signal == LeaseSignal() && info && info->si_fd >= 0 && info->si_fd < kMaxFd) {
        BreakLease(info->si_fd);
    } else {
        for (int fd = 0; fd < kMaxFd; ++fd)
            if (g_intact[fd].load(std::memory_order_relaxed) != 0)
                BreakLease(fd);
    }
    errno = interrupted;
}

bool Install(int signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
        current.sa_handler != SIG_DFL)
        return false;
    struct sigaction action {};
    action.sa_sigaction = OnLeaseBreak;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    return ::sigaction(signal, &action, nullptr) == 0;
}

// Leases are taken only when both signals are ours to handle: another
// handler (or a process that ignores them) keeps what it has.
bool InstallHandler() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] { installed = Install(LeaseSignal()) && Install(SIGIO); });
    return installed;
}

}  // namespace

ReadLease::ReadLease(int fd) {
    if (fd < 0 || fd >= kMaxFd || !InstallHandler())
        return;
    // The signal that names the descriptor, then the lease itself.
    if (::fcntl(fd, F_SETSIG, LeaseSignal()) != 0)
        return;
    g_intact[fd].store(1, std::memory_order_seq_cst);
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
        g_intact[fd].store(0, std::memory_order_seq_cst);
        return;
    }
    // Taking the lease made this thread the one told of a break; a worker
    // that ends would leave the writer waiting out the kernel's timeout with
    // nobody told. The process is told instead, on any thread.
    const f_owner_ex owner{F_OWNER_PID, ::getpid()};
    if (::fcntl(fd, F_SETOWN_EX, &owner) != 0) {
        g_intact[fd].store(0, std::memory_order_seq_cst);
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return;
    }
    fd_ = fd;
}

ReadLease::~ReadLease() {
    Release();
}

ReadLease::ReadLease(ReadLease&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ReadLease& ReadLease::operator=(ReadLease&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool ReadLease::Intact() const {
    return fd_ >= 0 && g_intact[fd_].load(std::memory_order_seq_cst) != 0;
}

void ReadLease::Release() {
    if (fd_ < 0)
        return;
    g_intact[fd_].store(0, std::memory_order_seq_cst);
    ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    fd_ = -1;
}

unsigned long ReadLease::BrokenCount() {
    return g_broken.load(std::memory_order_relaxed);
}

}  // namespace manna::assets

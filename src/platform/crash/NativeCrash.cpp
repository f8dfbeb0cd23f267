#include "platform/crash/NativeCrash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace manna::crash {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr size_t kMaxModules = 32;
constexpr size_t kText = 512;

struct ModuleRange {
    char name[128];
    uintptr_t begin;
    uintptr_t end;
};

// Fixed buffers: the handler reads them and allocates nothing.
struct State {
    std::atomic<bool> armed{false};
    std::atomic<bool> writeLastLine{false};
    std::atomic<int64_t> frames{0};
    std::atomic<int> handling{0};
    char reportFile[4096] = {};
    char version[kText] = {};
    char stage[kText] = {};
    ModuleRange modules[kMaxModules] = {};
    std::atomic<size_t> moduleCount{0};
    struct sigaction previous[kSignalCount] = {};
    bool installed = false;
};

State& S() {
    static State state;
    return state;
}

void Copy(char* to, size_t size, const std::string& from) {
    const size_t n = std::min(size - 1, from.size());
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// Async-signal-safe text building into a fixed buffer.
struct Out {
    char* buffer;
    size_t size;
    size_t used = 0;
    void Add(const char* text) {
        while (*text && used + 1 < size)
            buffer[used++] = *text++;
        buffer[used] = '\0';
    }
    void Hex(uintptr_t value) {
        char digits[2 + 16 + 1];
        digits[0] = '0';
        digits[1] = 'x';
        int n = 0;
        char reversed[16];
        do {
            reversed[n++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value && n < 16);
        for (int i = 0; i < n; ++i)
            digits[2 + i] = reversed[n - 1 - i];
        digits[2 + n] = '\0';
        Add(digits);
    }
    void Decimal(int64_t value) {
        char reversed[24];
        int n = 0;
        const bool negative = value < 0;
        uint64_t v =
            negative ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
        do {
            reversed[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v && n < 23);
        if (negative)
            Add("-");
        char digits[24];
        for (int i = 0; i < n; ++i)
            digits[i] = reversed[n - 1 - i];
        digits[n] = '\0';
        Add(digits);
    }
};

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

const ModuleRange* ModuleAt(uintptr_t pc) {
    auto& s = S();
    const size_t count = s.moduleCount.load();
    for (size_t i = 0; i < count; ++i)
        if (pc >= s.modules[i].begin && pc < s.modules[i].end)
            return &s.modules[i];
    return nullptr;
}

void FormatReport(Out& out, int signal, uintptr_t address, uintptr_t pc, void* const* frames,
                  int frameCount) {
    const ModuleRange* module = ModuleAt(pc);
    out.Add("{\"signal\": ");
    out.Decimal(signal);
    out.Add(", \"name\": \"");
    out.Add(SignalName(signal));
    out.Add("\", \"address\": \"");
    out.Hex(address);
    out.Add("\", \"pc\": \"");
    out.Hex(pc);
    out.Add("\", \"module\": \"");
    out.Add(module ? module->name : "");
    out.Add("\", \"version\": \"");
    out.Add(S().version);
    out.Add("\", \"frames\": [");
    for (int i = 0; i < frameCount; ++i) {
        if (i > 0)
            out.Add(", ");
        out.Add("\"");
        out.Hex(reinterpret_cast<uintptr_t>(frames[i]));
        out.Add("\"");
    }
    out.Add("]}\n");
}

void WriteAll(int fd, const char* text, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n <= 0)
            return;
        text += n;
        size -= static_cast<size_t>(n);
    }
}

size_t IndexOf(int signal) {
    for (size_t i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signal)
            return i;
    return 0;
}

uintptr_t PcOf(void* context) {
#if defined(__x86_64__)
    return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
    (void)context;
    return 0;
#endif
}

// Hands the signal on as it was handled before: a handler is called, the
// default action is restored and the signal raised again on return.
void Chain(int signal, siginfo_t* info, void* context) {
    const struct sigaction& previous = S().previous[IndexOf(signal)];
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // A fault repeats on return; a raised signal is raised again.
    if (signal == SIGABRT || info->si_code <= 0)
        ::raise(signal);
}

bool HasPreviousHandler(int signal) {
    const struct sigaction& previous = S().previous[IndexOf(signal)];
    if (previous.sa_flags & SA_SIGINFO)
        return previous.sa_sigaction != nullptr;
    return previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN;
}

void OnSignal(int signal, siginfo_t* info, void* context) {
    auto& s = S();
    const uintptr_t pc = PcOf(context);
    const bool inModule = ModuleAt(pc) != nullptr;
    // A fault outside module code goes to the JVM first: it may be its own.
    if (!s.armed.load() || (!inModule && signal != SIGABRT && HasPreviousHandler(signal))) {
        Chain(signal, info, context);
        return;
    }
    if (s.handling.exchange(1) == 0) {
        void* frames[32];
        const int count = ::backtrace(frames, 32);
        char text[8192];
        Out out{text, sizeof text};
        FormatReport(out, signal, reinterpret_cast<uintptr_t>(info->si_addr), pc, frames, count);
        const int fd =
            ::open(s.reportFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            WriteAll(fd, text, out.used);
            ::fsync(fd);
            ::close(fd);
        }
        if (s.writeLastLine.load()) {
            char line[2048];
            Out last{line, sizeof line};
            last.Add("manna run: stopped after ");
            last.Decimal(s.frames.load());
            last.Add(" frames in ");
            last.Add(s.stage[0] ? s.stage : "no procedure");
            last.Add(": the game logic crashed: ");
            last.Add(SignalName(signal));
            const ModuleRange* module = ModuleAt(pc);
            if (module) {
                last.Add(" in module '");
                last.Add(module->name);
                last.Add("'");
            }
            last.Add(" of version '");
            last.Add(s.version);
            last.Add("'; the next launch counts it and sends the report\n");
            WriteAll(2, line, last.used);
        }
    }
    Chain(signal, info, context);
}

}  // namespace

void NativeCrash::Arm(const std::string& reportFile, const std::string& version) {
    auto& s = S();
    Copy(s.reportFile, sizeof s.reportFile, reportFile);
    Copy(s.version, sizeof s.version, version);
    if (!s.installed) {
        // The first backtrace loads what it needs; a handler must not.
        void* warm[2];
        ::backtrace(warm, 2);
        // An alternate stack, so a fault from a stack overflow is reported too.
        static char altStack[64 * 1024];
        stack_t stack{};
        stack.ss_sp = altStack;
        stack.ss_size = sizeof altStack;
        ::sigaltstack(&stack, nullptr);
        for (size_t i = 0; i < kSignalCount; ++i) {
            struct sigaction action {};
            action.sa_sigaction = &OnSignal;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            ::sigaction(kSignals[i], &action, &s.previous[i]);
        }
        s.installed = true;
    }
    s.armed = true;
}

void NativeCrash::Disarm() {
    S().armed = false;
}

bool NativeCrash::Armed() {
    return S().armed.load();
}

void NativeCrash::AddModule(const std::string& name, uintptr_t begin, uintptr_t end) {
    auto& s = S();
    const size_t at = s.moduleCount.load();
    if (at == kMaxModules)
        return;
    Copy(s.modules[at].name, sizeof s.modules[at].name, name);
    s.modules[at].begin = begin;
    s.modules[at].end = end;
    s.moduleCount.store(at + 1);
}

void NativeCrash::SetStage(const std::string& procedure) {
    auto& s = S();
    if (procedure != s.stage)
        Copy(s.stage, sizeof s.stage, procedure);
}

void NativeCrash::SetFrames(int64_t frames) {
    S().frames.store(frames, std::memory_order_relaxed);
}

void NativeCrash::SetWriteLastLine(bool value) {
    S().writeLastLine = value;
}

std::string NativeCrash::FormatForTest(int signal, uintptr_t address, uintptr_t pc) {
    char text[8192];
    Out out{text, sizeof text};
    FormatReport(out, signal, address, pc, nullptr, 0);
    return text;
}

}  // namespace manna::crash

#pragma once
// Native crashes of game logic. Once armed (right before a game-logic module's
// code first runs), a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT)
// writes a minimal report from an async-signal-safe handler: the signal, the
// faulting address and instruction, the module the instruction lies in, the
// version on trial and the return addresses of the stack, into the armed file
// (the next launch sends it through the crash layer); and, when asked, a last
// line for `manna run` on stderr. Then the signal goes on to whoever handled
// it before (the embedded JVM, which tells its own faults from real ones, or
// the default action, which ends the process).
//
// Installed after the JVM started, so that its handlers are chained, never
// replaced: a fault outside module code is handed to the JVM first, which
// returns from its own (such as a null check in Java code) and aborts on a
// real one (the SIGABRT that follows is reported).
//
// Arm, AddModule, SetStage and SetFrames are main thread; the handler reads
// fixed buffers only.

#include <cstdint>
#include <string>

namespace manna::crash {

class NativeCrash {
public:
    NativeCrash() = delete;

    // Installs the handlers (once) and arms them: reports go to reportFile,
    // naming version. Call right before the game logic's code runs.
    static void Arm(const std::string& reportFile, const std::string& version);
    static void Disarm();
    static bool Armed();
    // A mapped range of a loaded module's code, named by the module.
    static void AddModule(const std::string& name, uintptr_t begin, uintptr_t end);
    // What the last line names: where the boot stands, and the frames run.
    static void SetStage(const std::string& procedure);
    static void SetFrames(int64_t frames);
    // Whether the handler writes the last line of `manna run` on stderr.
    static void SetWriteLastLine(bool value);

    // The text a report of signal at pc would have (for tests of the format):
    // the handler's own formatting, outside a handler.
    static std::string FormatForTest(int signal, uintptr_t address, uintptr_t pc);
};

}  // namespace manna::crash

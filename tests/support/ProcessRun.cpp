/*
 * Starts child processes for tests and returns their merged output with an exit code.
 * RunCommandLine goes through the shell and reads to the end; RunAndSignal forks and execs
 * directly, so it holds the pid it has to signal, and polls so that it can act while the child
 * runs. Both collect the exit status only after the output has ended, since a child blocked on a
 * full pipe would never exit.
 */
#include "support/ProcessRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>

namespace manna::testing {

CommandResult RunCommandLine(const std::string& commandLine) {
    CommandResult result;
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

CommandResult RunAndSignal(const std::vector<std::string>& argv, const std::string& marker,
                           int signal, const std::vector<std::string>& environment,
                           double limitSeconds, bool onTerminal) {
    CommandResult result;
    int out[2];  // read end, write end
    if (onTerminal) {
        out[0] = posix_openpt(O_RDWR | O_NOCTTY);
        if (out[0] < 0 || grantpt(out[0]) != 0 || unlockpt(out[0]) != 0)
            return result;
        out[1] = open(ptsname(out[0]), O_RDWR | O_NOCTTY);
        if (out[1] < 0)
            return result;
    } else if (pipe(out) != 0) {
        return result;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        for (const auto& entry : environment)
            putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit leaves the stdio buffers copied from the parent
        // unflushed, and 127 is the shell's code for a command not found.
        _exit(127);
    }
    // While the parent held this end open, read would never report the end of the output.
    close(out[1]);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    bool signalled = signal == 0;
    bool killed = false;
    for (;;) {
        pollfd fd{out[0], POLLIN, 0};
        // The 100 ms limit lets the deadline be checked even when the child prints nothing.
        if (poll(&fd, 1, 100) > 0) {
            std::array<char, 4096> buffer;
            const ssize_t n = read(out[0], buffer.data(), buffer.size());
            // A finished pipe gives 0; a pseudo-terminal without writers gives an error on Linux.
            if (n <= 0)
                break;
            result.output.append(buffer.data(), static_cast<size_t>(n));
        }
        // Searches the whole output so far, so a marker split over two reads is still found.
        if (!signalled && result.output.find(marker) != std::string::npos) {
            kill(child, signal);
            signalled = true;
        }
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            killed = true;
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.exitCode = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace manna::testing

#pragma once
// A program the test starts and watches: its stdout through a pipe or its
// stderr into a file when asked, its file-size limit set, signalled, reaped.
// One still running when the object goes is killed (SIGKILL) and reaped.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace manna::testing {

struct ChildOptions {
    bool pipeStdout = false;                // ReadLine reads its stdout
    std::string stderrFile;                 // empty: the test's own stderr
    std::optional<uint64_t> fileSizeLimit;  // its RLIMIT_FSIZE in bytes
};

class ChildProcess {
public:
    using Options = ChildOptions;

    // argv[0] is the program's path. started() is false when it could not run.
    explicit ChildProcess(const std::vector<std::string>& argv, const Options& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // One line of its stdout, without the line end; what there is at its end.
    std::string ReadLine();
    void Signal(int signal);
    // Reaps it when it has ended, without waiting; true once it is reaped.
    bool TryReap();
    // Waits for it to end: its exit code, or -1 when a signal ended it or it
    // is still running after `seconds`.
    int Wait(double seconds = 120);

    bool reaped() const { return reaped_; }
    bool exited() const { return reaped_ && exited_; }
    bool signalled() const { return reaped_ && !exited_; }
    int exitCode() const { return exited() ? exitCode_ : -1; }

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    bool reaped_ = false;
    bool exited_ = false;
    int exitCode_ = -1;
};

}  // namespace manna::testing

// cache_tamper FILE OFFSET PAYLOAD READY [SIGNAL]
//
// What an attacker with write access to the cache does: waits until another
// process first reads FILE (as the shell does when it checks a bundle), or,
// given SIGNAL, until the file SIGNAL appears (a test module loaded from the
// same bundle creates it: every check of the bundle is over), then writes
// PAYLOAD's bytes into FILE at OFFSET, in place, so that a later read of the
// same file sees them, and creates SIGNAL.done. READY is created once the
// watch is set.
// Exit 0 once written, 2 when nobody read FILE within 30 s, 1 on errors.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: cache_tamper FILE OFFSET PAYLOAD READY [SIGNAL]\n");
        return 1;
    }
    const char* signal = argc == 6 ? argv[5] : nullptr;
    const char* file = argv[1];
    const off_t offset = static_cast<off_t>(std::strtoll(argv[2], nullptr, 10));
    std::ifstream in(argv[3], std::ios::binary);
    const std::string payload{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (payload.empty()) {
        std::fprintf(stderr, "cache_tamper: cannot read %s\n", argv[3]);
        return 1;
    }
    if (signal) {
        std::ofstream(argv[4]) << "watching\n";
        int waited = 0;
        while (access(signal, F_OK) != 0) {
            if (++waited > 30000)
                return 2;
            usleep(1000);
        }
    } else {
        const int watch = inotify_init1(IN_CLOEXEC);
        if (watch < 0 || inotify_add_watch(watch, file, IN_ACCESS) < 0) {
            std::perror("cache_tamper: inotify");
            return 1;
        }
        std::ofstream(argv[4]) << "watching\n";
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 30000) <= 0)
            return 2;
    }
    const int fd = open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0 || pwrite(fd, payload.data(), payload.size(), offset) !=
                      static_cast<ssize_t>(payload.size())) {
        std::perror("cache_tamper: write");
        return 1;
    }
    close(fd);
    if (signal)
        std::ofstream(std::string(signal) + ".done") << "written\n";
    return 0;
}

// manna serve DIR [--port P] [--update-data FILE] [--quiet]: the package
// server on loopback until interrupted.

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "app/Command.h"
#include "platform/assets/tools/PackageServer.h"

namespace manna::app {
namespace {

// The whole text must be one number in range: "80a" stops at the "a" and is refused, "70000"
// parses but is too large, and "0" is accepted.
int32_t ParsePort(const std::string& text) {
    int32_t port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
        throw UsageError("--port must be a number from 0 to 65535, not '" + text + "'");
    return port;
}

int Run(const std::vector<std::string>& args) {
    ArgReader reader(args);
    assets::PackageServerOptions options;
    // The default goes through the same parser as a port given by the user.
    options.port = ParsePort(reader.Option("port", "8080"));
    const std::string updateData = reader.Option("update-data");
    const bool quiet = reader.Flag("quiet");
    reader.RejectUnknown();
    if (reader.Positional().size() != 1)
        throw UsageError("one DIR is required");
    options.root = reader.Positional()[0];
    if (!std::filesystem::is_directory(options.root))
        throw std::runtime_error("'" + options.root.string() + "' is not a folder");
    if (!updateData.empty()) {
        if (!std::filesystem::is_regular_file(updateData))
            throw std::runtime_error("update data file '" + updateData + "' does not exist");
        options.updateDataFile = updateData;
    }
    if (!quiet) {
        // Each request line is flushed at once, so it shows without delay when stdout is a pipe or
        // a file.
        options.onRequest = [](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        };
    }

    // Block the stop signals before the server's threads start, so that only
    // this thread receives them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // A new thread inherits the signal mask of the thread that creates it, which is why this must
    // precede Start. Blocking also keeps the default action from ending the process, so the signal
    // stays pending for sigwait.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    assets::PackageServer server(options);
    server.Start();
    std::printf("Serving packages from %s at %s (update data: %s)\n", options.root.c_str(),
                server.BaseUrl().c_str(),
                options.updateDataFile ? server.UpdateDataUrl().c_str() : "none");
    std::fflush(stdout);
    int signal = 0;
    // Waits here while the server's threads do the work. A stop signal that came during startup is
    // already pending and is taken at once. Either signal leads to the same orderly Stop and exit
    // code 0.
    sigwait(&stop, &signal);
    server.Stop();
    return 0;
}

const CommandRegistrar registrar(
    {"serve", "serve DIR [--port P] [--update-data FILE] [--quiet]",
     "serve package versions and the update data over HTTP on 127.0.0.1 (port 0: any free one)",
     Run});

}  // namespace
}  // namespace manna::app

#pragma once
// The HTTP side of PackageServer, in a library of its own
// (libmanna-http-server.so, built from http/) that PackageServer opens when a
// server first starts: the HTTP library with its TLS and compression chain
// loads only in a process that serves, not at every start of the shell.

#include <cstdint>

#include "platform/assets/tools/PackageServer.h"

namespace manna::assets {

// The request path that answers the update data.
inline constexpr const char* kPackageServerUpdateDataPath = "/update-data";

// One server, started once and stopped once. Start binds 127.0.0.1, starts
// answering and returns the port; it throws std::runtime_error as
// PackageServer::Start does. Stop waits for the server's threads; the
// destructor stops.
class PackageServerBackend {
public:
    virtual ~PackageServerBackend() = default;
    virtual int32_t Start(const PackageServerOptions& options) = 0;
    virtual void Stop() = 0;
};

}  // namespace manna::assets

// The backend library's one entry point: a new server, owned by the caller.
extern "C" manna::assets::PackageServerBackend* manna_NewHttpPackageServer();

#include "platform/assets/tools/PackageServer.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/assets/tools/PackageServerBackend.h"

namespace manna::assets {

namespace {

using Factory = PackageServerBackend* (*)();

constexpr const char* kBackendName = "libmanna-http-server.so";
constexpr const char* kFactoryName = "manna_NewHttpPackageServer";

struct Opened {
    Factory factory = nullptr;
    std::string error;  // why no factory was found
};

// A program that links the backend has it already; otherwise it is opened
// from beside the library this code runs from (an installed SDK's lib/), and
// last from where this build made it.
Opened OpenBackend() {
    if (void* symbol = dlsym(RTLD_DEFAULT, kFactoryName))
        return {reinterpret_cast<Factory>(symbol), {}};
    std::vector<std::string> candidates;
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&OpenBackend), &self) && self.dli_fname)
        candidates.push_back(
            (std::filesystem::path(self.dli_fname).parent_path() / kBackendName).string());
    candidates.push_back(MANNA_HTTP_SERVER_LIBRARY);
    std::string errors;
    for (const auto& file : candidates) {
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            errors += (errors.empty() ? "" : "; ") + std::string(why ? why : file.c_str());
            continue;
        }
        if (void* symbol = dlsym(handle, kFactoryName))
            return {reinterpret_cast<Factory>(symbol), {}};
        errors += (errors.empty() ? "" : "; ") + file + " has no " + kFactoryName;
    }
    return {nullptr, fmt::format("cannot load {}: {}", kBackendName, errors)};
}

Factory BackendFactory() {
    static const Opened opened = OpenBackend();
    if (!opened.factory)
        throw std::runtime_error(opened.error);
    return opened.factory;
}

}  // namespace

struct PackageServer::Impl {
    PackageServerOptions options;
    std::unique_ptr<PackageServerBackend> backend;  // while started
};

PackageServer::PackageServer(PackageServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

PackageServer::~PackageServer() {
    Stop();
}

void PackageServer::Start() {
    if (impl_->backend)
        return;
    std::unique_ptr<PackageServerBackend> backend(BackendFactory()());
    port_ = backend->Start(impl_->options);
    impl_->backend = std::move(backend);
}

void PackageServer::Stop() {
    if (!impl_ || !impl_->backend)
        return;
    impl_->backend->Stop();
    impl_->backend.reset();
}

std::string PackageServer::BaseUrl() const {
    return fmt::format("http://127.0.0.1:{}", port_);
}

std::string PackageServer::UpdateDataUrl() const {
    return BaseUrl() + kPackageServerUpdateDataPath;
}

}  // namespace manna::assets

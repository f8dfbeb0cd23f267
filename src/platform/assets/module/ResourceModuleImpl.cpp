// The helpers the resource module's package operations and loads share:
// packages, hosts, worker jobs, main-thread completions, server requests and
// the background checks of a host-mode cache.

#include "platform/assets/module/ResourceModuleImpl.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/assets/transfer/ServerRequest.h"
#include "platform/core/UrlText.h"
#include "platform/engine/Engine.h"
#include "platform/framework/Settings.h"
#include "platform/threads/WorkerPool.h"

namespace manna::assets {

namespace fs = std::filesystem;

ResourceModule::Impl::Impl(ResourceModuleParams p, engine::Engine& e)
    : params(std::move(p)), engine(e) {
    if (params.publicKey.empty()) {
        publicKeyError =
            "no public key is configured (resource.publicKey or resource.publicKeyFile)";
        return;
    }
    try {
        publicKey = PublicKey::Parse(params.publicKey);
    } catch (const std::exception& error) {
        publicKeyError = std::string("resource.publicKey: ") + error.what() + "; it takes " +
                         PublicKey::kAcceptedForms +
                         ", or set resource.publicKeyFile to the .pub file's path";
    }
}

int64_t ResourceModule::Impl::UtcNow() const {
    return static_cast<int64_t>(engine.utcClock().Now());
}

ResourcePackage& ResourceModule::Impl::Package(const std::string& name) {
    auto [it, added] = packages.try_emplace(name);
    if (added)
        it->second.name = name;
    return it->second;
}

const ResourcePackage* ResourceModule::Impl::FindPackage(const std::string& name) const {
    auto it = packages.find(name);
    return it == packages.end() ? nullptr : &it->second;
}

std::string ResourceModule::Impl::HostUrl() const {
    if (params.settings)
        return params.settings->GetString("resource.hostServerURL", params.hostServerURL);
    return params.hostServerURL;
}

std::string ResourceModule::Impl::FallbackHostUrl() const {
    if (params.settings)
        return params.settings->GetString("resource.fallbackHostServerURL",
                                          params.fallbackHostServerURL);
    return params.fallbackHostServerURL;
}

std::string ResourceModule::Impl::PackageUrl(std::string host, const std::string& package) {
    return host.empty() ? host : core::AppendUrlPath(host, package);
}

void ResourceModule::Impl::RunOnWorker(std::function<void()> job, std::function<void()> done) {
    {
        std::lock_guard lock(jobsMutex);
        ++jobs;
    }
    auto target = engine.mainQueue();
    threads::WorkerPool::Shared().Submit([this, target, job = std::move(job),
                                          done = std::move(done),
                                          weak = std::weak_ptr<bool>(alive)]() mutable {
        job();
        // The destructor waits for this job, so the module is still there
        // while it posts.
        target->Post([weak, done = std::move(done)] {
            if (auto a = weak.lock(); a && *a)
                done();
        });
        std::lock_guard lock(jobsMutex);
        if (--jobs == 0)
            jobsDone.notify_all();
    });
}

BundleCheck& ResourceModule::Impl::CheckBundles(ResourcePackage& pkg) {
    if (!pkg.bundleCheck || pkg.bundleCheck->manifest() != pkg.manifest.get()) {
        auto& pool = threads::WorkerPool::Shared();
        // A core stays free for the main thread: the check runs while the
        // boot's frames do, and hashing on every core starved them.
        const unsigned workers =
            std::min(pool.ThreadCount(), std::max(1u, threads::WorkerPool::UsableCores() - 1));
        pkg.bundleCheck =
            BundleCheck::Start(pkg.manifest, *pkg.cache, pkg.bundles, workers,
                               [this](std::function<void()> job) { RunDetached(std::move(job)); });
    }
    return *pkg.bundleCheck;
}

void ResourceModule::Impl::RunDetached(std::function<void()> job) {
    {
        std::lock_guard lock(jobsMutex);
        ++jobs;
    }
    threads::WorkerPool::Shared().Submit([this, job = std::move(job)] {
        job();
        std::lock_guard lock(jobsMutex);
        if (--jobs == 0)
            jobsDone.notify_all();
    });
}

void ResourceModule::Impl::ScanCache(ResourcePackage& pkg) const {
    pkg.cacheScan = pkg.cache && pkg.manifest && params.playMode == PlayMode::HostPlayMode
                        ? CacheScan::Start(*pkg.cache, pkg.manifest)
                        : nullptr;
}

void ResourceModule::Impl::Later(std::function<void()> fn) {
    engine.Post([weak = std::weak_ptr<bool>(alive), fn = std::move(fn)] {
        if (auto a = weak.lock(); a && *a)
            fn();
    });
}

void ResourceModule::Impl::FetchPackageFile(const std::string& package, const std::string& file,
                                            const std::string& query, double deadline,
                                            int64_t maxBytes,
                                            std::function<void(std::string, std::string)> done) {
    ServerRequestParams request;
    for (const auto& host : {HostUrl(), FallbackHostUrl()}) {
        if (host.empty())
            continue;
        std::string url = core::AppendUrlPath(PackageUrl(host, package), file);
        if (!query.empty())
            url = core::AppendUrlQuery(url, query);
        if (request.urls.empty() || request.urls.front() != url)
            request.urls.push_back(std::move(url));
    }
    if (request.urls.empty()) {
        Later(
            [done, file] { done({}, fmt::format("no resource host configured for '{}'", file)); });
        return;
    }
    request.deadline = deadline;
    request.attemptTimeoutSeconds = params.downloader.timeoutSeconds;
    request.retry = params.downloader.retry;
    request.backoffSeconds = params.downloader.backoffSeconds;
    request.maxRetryAfterSeconds = params.downloader.maxRetryAfterSeconds;
    request.maxBytes = maxBytes;
    ServerRequest::Start(std::move(request), clock, alive, std::move(done));
}

}  // namespace manna::assets

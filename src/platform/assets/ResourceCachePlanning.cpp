// The resource module's plans over a host-mode cache: the downloader of what
// it lacks (after the check of what it holds), and the clean-up of what
// neither the active nor the saved version uses.

#include <fmt/format.h>

#include <set>
#include <string>

#include "platform/assets/PackageVersion.h"
#include "platform/assets/ResourceModule.h"
#include "platform/assets/ResourceModuleImpl.h"
#include "platform/assets/Signature.h"
#include "platform/framework/Log.h"

namespace manna::assets {

ResourceDownloaderOperation ResourceModule::CreateResourceDownloader(
    const std::string& packageName) {
    return CreateResourceDownloader(impl_->params.downloader, packageName);
}

ResourceDownloaderOperation ResourceModule::CreateResourceDownloader(
    DownloaderLimits limits, const std::string& packageName) {
    const std::string name = impl_->PackageName(packageName);
    ResourceDownloaderOperation op;
    impl_->downloader = op;
    const auto* pkg = impl_->FindPackage(name);
    if (!pkg || !pkg->manifest || !pkg->cache || impl_->params.playMode != PlayMode::HostPlayMode)
        return op;

    // A cached bundle of the right size but the wrong bytes is removed here,
    // so the downloader fetches it in this run, before anything uses it.
    impl_->CheckBundles(impl_->Package(name)).Finish();
    DownloaderParams params;
    // The scan is taken once: a later downloader sees what was fetched since.
    const auto scan = std::exchange(impl_->Package(name).cacheScan, nullptr);
    std::optional<std::vector<DownloadFile>> missing;
    if (scan && scan->manifest() == pkg->manifest.get())
        missing = scan->Missing();
    if (missing) {
        params.files = std::move(*missing);
        params.filesMissing = true;
    } else {
        for (const auto& bundle : pkg->manifest->Bundles())
            params.files.push_back({bundle.file, bundle.size, bundle.sha256});
    }
    params.mainUrl = Impl::PackageUrl(impl_->HostUrl(), name);
    params.fallbackUrl = Impl::PackageUrl(impl_->FallbackHostUrl(), name);
    if (params.fallbackUrl == params.mainUrl)
        params.fallbackUrl.clear();
    params.maxConcurrent = limits.maxConcurrent;
    params.retry = limits.retry;
    params.timeoutSeconds = limits.timeoutSeconds;
    params.backoffSeconds = limits.backoffSeconds;
    auto downloader = Downloader::Create(*pkg->cache, std::move(params));
    op.SetTotals(downloader->totalDownloadCount(), downloader->totalDownloadBytes());
    if (downloader->totalDownloadCount() == 0)
        return op;
    impl_->Track(downloader);
    op.SetDriver({[downloader](const ResourceDownloaderOperation& op) {
        downloader->SetProgressCallback(
            [op](int32_t, int32_t count, int64_t, int64_t bytes) mutable {
                op.ReportProgress(count, bytes);
            });
        downloader->SetErrorCallback(
            [op](const std::string& file, const std::string& error) mutable {
                op.ReportError(file, error);
            });
        downloader->Begin();
        downloader->completion().Then([op, downloader]() mutable {
            if (downloader->status() == DownloadStatus::Succeeded) {
                op.ReportProgress(downloader->currentDownloadCount(),
                                  downloader->currentDownloadBytes());
                op.Succeed();
            } else {
                // The boot stays silent on a failed download; this line is
                // what tells which file failed and why.
                const std::string error =
                    downloader->error().empty() ? "Download failed" : downloader->error();
                framework::Log::Error(error);
                op.Fail(error);
            }
            op.SetDriver({});  // lets the downloader go
        });
    }});
    return op;
}

CleanupResult ResourceModule::ClearUnusedCacheFiles(const std::string& packageName) {
    const std::string name = impl_->PackageName(packageName);
    const auto* pkg = impl_->FindPackage(name);
    if (!pkg || !pkg->cache)
        throw ResourceError(
            fmt::format("Failed to clean the cache of package '{}': it has no cache", name));
    std::set<std::string> bundles;
    std::set<std::string> manifests;
    auto keep = [&](const Manifest& m) {
        for (const auto& b : m.Bundles())
            bundles.insert(b.sha256);
        manifests.insert(ManifestFileName(name, m.Version()));
        manifests.insert(SignatureFileName(name, m.Version()));
    };
    try {
        if (pkg->manifest)
            keep(*pkg->manifest);
        // The saved version is what a restart uses; its bundles stay too, if
        // its cached manifest still verifies (unverified bytes are not parsed).
        auto record = pkg->cache->LoadActive();
        if (record && !(pkg->manifest && pkg->manifest->Version() == record->version)) {
            const auto bytes = pkg->cache->ReadManifest(record->manifestFile);
            const auto sig = pkg->cache->ReadManifest(SignatureFileName(name, record->version));
            if (bytes && sig) {
                try {
                    keep(Manifest::LoadVerified(*bytes, *sig,
                                                PublicKey::Parse(impl_->params.publicKey), name,
                                                record->version));
                } catch (const PackageFormatError&) {
                    // Vouches for nothing: only the active version is kept.
                }
            }
        }
        return pkg->cache->CleanUp(bundles, manifests);
    } catch (const std::exception& e) {
        throw ResourceError(
            fmt::format("Failed to clean the cache of package '{}': {}", name, e.what()));
    }
}

}  // namespace manna::assets

#include "platform/assets/transfer/PatchedBundles.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/assets/cache/CacheFile.h"
#include "platform/assets/format/BundlePatch.h"
#include "platform/assets/format/Sha256.h"

namespace manna::assets {

namespace {

// A cached file's bytes when it is there with this size and hash; otherwise
// nothing, and `why` says what was wrong.
std::optional<std::string> ReadVerified(const Cache& cache, const std::string& sha256,
                                        std::optional<int64_t> size, std::string& why) {
    const int fd = OpenCacheFile(cache.BundlePath(sha256), O_RDONLY);
    if (fd < 0) {
        why = "is no longer in the cache";
        return std::nullopt;
    }
    struct stat st {};
    std::string bytes;
    bool ok = ::fstat(fd, &st) == 0 && st.st_size >= 0 &&
              static_cast<uint64_t>(st.st_size) < kMaxPatchImage && (!size || st.st_size == *size);
    if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n =
                ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += ok ? static_cast<size_t>(n) : 0;
        }
    }
    ::close(fd);
    if (!ok || Sha256::HexOf(bytes) != sha256) {
        why = "changed in the cache";
        return std::nullopt;
    }
    return bytes;
}

// Stores a bundle made and checked in memory as a download is stored: into
// its partial file, then renamed into place, not synced (a bundle a power
// loss damaged fails its check before use and is fetched again). A process
// killed meanwhile leaves a partial holding a prefix of the right bytes,
// which a later download resumes from.
void StoreMade(const Cache& cache, const std::string& sha256, const std::string& bytes) {
    const auto path = cache.PartialPath(sha256);
    const int fd = OpenCacheFile(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0)
        throw CacheError("cannot write " + path.string());
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            throw CacheError(
                fmt::format("cannot write {}: {}", path.string(), std::strerror(error)));
        }
        done += static_cast<size_t>(n);
    }
    try {
        cache.MovePartialIntoPlace(sha256, fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

}  // namespace

PatchPlan PlanPatches(const Cache& cache, const Manifest& manifest,
                      std::vector<DownloadFile> missing) {
    std::vector<PatchStep> candidates;
    for (const auto& file : missing) {
        const BundleInfo* bundle = manifest.FindBundleFile(file.name);
        if (!bundle || bundle->sha256 != file.sha256)
            continue;
        for (const auto& patch : bundle->patches)
            candidates.push_back(
                {bundle->name, file, {patch.file, patch.size, patch.sha256}, patch.from});
    }
    return PlanPatches(cache, std::move(missing), std::move(candidates));
}

PatchPlan PlanPatches(const Cache& cache, std::vector<DownloadFile> missing,
                      std::vector<PatchStep> candidates) {
    PatchPlan plan;
    for (auto& file : missing) {
        const PatchStep* chosen = nullptr;
        for (const auto& step : candidates) {
            if (step.bundle.sha256 != file.sha256 || step.patch.size >= file.size ||
                !Cache::IsValidHash(step.from) || !Cache::IsValidHash(step.patch.sha256))
                continue;
            // Only a base the cache holds: it is hashed again before use.
            std::error_code ec;
            if (!std::filesystem::is_regular_file(cache.BundlePath(step.from), ec))
                continue;
            if (!chosen || step.patch.size < chosen->patch.size)
                chosen = &step;
        }
        if (chosen) {
            plan.files.push_back(chosen->patch);
            plan.steps.push_back(*chosen);
        } else {
            plan.files.push_back(std::move(file));
        }
    }
    return plan;
}

std::vector<DownloadFile> ApplyPatches(const Cache& cache, const std::vector<PatchStep>& steps,
                                       std::vector<std::string>& lines) {
    std::vector<DownloadFile> whole;
    for (const auto& step : steps) {
        const auto& bundle = step.bundle;
        std::string why;
        try {
            if (cache.HasBundle(bundle.sha256, bundle.size)) {
                // Made by a run killed before it removed the patch, or
                // downloaded meanwhile: the patch only goes.
                cache.RemoveBundle(step.patch.sha256);
                continue;
            }
            const auto patch = ReadVerified(cache, step.patch.sha256, step.patch.size, why);
            if (!patch) {
                if (why != "is no longer in the cache")
                    why = "the patch " + why;
                else if (step.downloadError.empty())
                    why = "it was not downloaded";
                else
                    why = "it was not downloaded (" + step.downloadError + ")";
            } else if (const auto base = ReadVerified(cache, step.from, std::nullopt, why); !base) {
                why = "the old bundle " + why;
            } else {
                const std::string made = ApplyBundlePatch(
                    *base, *patch,
                    {bundle.name, static_cast<uint64_t>(bundle.size), bundle.sha256});
                StoreMade(cache, bundle.sha256, made);
            }
        } catch (const std::exception& e) {
            why = e.what();
        }
        // Used or refused, the patch is of no further use.
        try {
            cache.RemoveBundle(step.patch.sha256);
        } catch (const std::exception&) {
        }
        if (!why.empty()) {
            lines.push_back(fmt::format(
                "Bundle '{}' ({}): the patch {} cannot be used: {}; downloading the whole bundle",
                step.bundleName, bundle.name, step.patch.name, why));
            whole.push_back(bundle);
        }
    }
    return whole;
}

}  // namespace manna::assets

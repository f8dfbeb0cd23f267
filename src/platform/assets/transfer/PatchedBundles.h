#pragma once
// Bundles brought by patch (docs/package-formats.md, "Patch"): for each
// bundle the cache lacks, a patch the manifest lists from a bundle the cache
// holds is downloaded in its place when it is smaller; the downloader
// verifies and stores it like any file (so resume, retries, the fallback host
// and the kill guarantee hold for it unchanged), then Apply makes the bundle
// from it and the old bundle, checks the result's size and SHA-256 and
// stores it with a rename. Any failure (the patch not downloaded, the old
// bundle gone or changed, a patch that does not apply or whose result does
// not hash right) leaves the bundle to be downloaded whole, with a line that
// names the bundle and the reason. A process killed mid-apply leaves the
// patch in the cache and no bundle: the next run applies it again.

#include <string>
#include <vector>

#include "platform/assets/cache/Cache.h"
#include "platform/assets/format/Manifest.h"
#include "platform/assets/transfer/Downloader.h"

namespace manna::assets {

struct PatchStep {
    std::string bundleName;          // the logical name, for the fallback line
    DownloadFile bundle;             // what the patch makes
    DownloadFile patch;              // what is downloaded instead
    std::string from;                // SHA-256 of the old bundle it applies to
    std::string downloadError = {};  // why the patch's download failed, when it did
};

struct PatchPlan {
    // The files to download: the patches, and the bundles with none usable.
    std::vector<DownloadFile> files;
    std::vector<PatchStep> steps;
};

// Plans over the files the cache lacks (bundles of the manifest); a bundle
// not in the manifest is downloaded as it is. Any thread.
PatchPlan PlanPatches(const Cache& cache, const Manifest& manifest,
                      std::vector<DownloadFile> missing);
// The same over manifest-less lists (the download child): steps given.
PatchPlan PlanPatches(const Cache& cache, std::vector<DownloadFile> missing,
                      std::vector<PatchStep> candidates);

// Applies each step; the bundles that must still be downloaded whole come
// back, and a line per fallback goes to `lines` ("Bundle 'code' (ab12.bundle):
// the patch cannot be used: the old bundle is no longer in the cache;
// downloading the whole bundle"). A patch used or refused leaves the cache.
// Any thread but the main one (it hashes and decompresses whole bundles).
std::vector<DownloadFile> ApplyPatches(const Cache& cache, const std::vector<PatchStep>& steps,
                                       std::vector<std::string>& lines);

}  // namespace manna::assets

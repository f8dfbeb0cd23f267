// The manifest's cross-reference checks and its indexes (addresses, bundle
// files, tags), built beside one another for long lists.
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/assets/format/ManifestParts.h"
#include "platform/assets/format/Sha256.h"
#include "platform/assets/format/UtcTime.h"

namespace manna::assets {

using manifest_parts::Fail;

namespace {

constexpr int64_t kMaxSize = int64_t{1} << 53;  // exact in every JSON reader

void CheckBundle(size_t i, const BundleInfo& b) {
    if (auto bad = CheckBundleName(b.name))
        Fail(fmt::format("bundle {}: {}", i, *bad));
    if (auto bad = CheckBundleFileName(b.file))
        Fail(fmt::format("bundle {}: {}", i, *bad));
    if (b.size < 0 || b.size > kMaxSize)
        Fail(fmt::format("bundle {}: size {} is out of range", i, b.size));
    if (!IsSha256Hex(b.sha256))
        Fail(fmt::format("bundle {}: sha256 {} is not 64 lowercase hex digits", i,
                         QuoteForMessage(b.sha256)));
    if (b.patches.size() > BundleInfo::kMaxPatches)
        Fail(fmt::format("bundle {}: {} patches is more than the limit of {}", i, b.patches.size(),
                         BundleInfo::kMaxPatches));
    for (size_t p = 0; p < b.patches.size(); ++p) {
        const PatchInfo& patch = b.patches[p];
        if (!IsSha256Hex(patch.from))
            Fail(fmt::format("bundle {} patch {}: from {} is not 64 lowercase hex digits", i, p,
                             QuoteForMessage(patch.from)));
        if (patch.from == b.sha256)
            Fail(fmt::format("bundle {} patch {}: it is from the bundle itself", i, p));
        if (auto bad = CheckBundleFileName(patch.file))
            Fail(fmt::format("bundle {} patch {}: {}", i, p, *bad));
        if (patch.size < 0 || patch.size > kMaxSize)
            Fail(fmt::format("bundle {} patch {}: size {} is out of range", i, p, patch.size));
        if (!IsSha256Hex(patch.sha256))
            Fail(fmt::format("bundle {} patch {}: sha256 {} is not 64 lowercase hex digits", i, p,
                             QuoteForMessage(patch.sha256)));
        for (size_t q = 0; q < p; ++q)
            if (b.patches[q].from == patch.from)
                Fail(fmt::format("bundle {} patch {}: a second patch from {}", i, p, patch.from));
    }
}


void CheckAsset(size_t i, const AssetInfo& a, size_t bundleCount) {
    if (auto bad = CheckAddress(a.address))
        Fail(fmt::format("asset {}: {}", i, *bad));
    if (a.bundle < 0 || static_cast<size_t>(a.bundle) >= bundleCount)
        Fail(fmt::format("asset {}: bundle index {} is out of range (the manifest has {} bundles)",
                         i, a.bundle, bundleCount));
    if (!KindFromText(KindText(a.kind)))
        Fail(fmt::format("asset {}: unknown kind {}", i, static_cast<int32_t>(a.kind)));
    if (!a.sha256 && KindNeedsHash(a.kind))
        Fail(fmt::format("asset {}: missing 'sha256' (required for kind '{}')", i,
                         KindText(a.kind)));
    for (const auto& tag : a.tags)
        if (auto bad = CheckTag(tag))
            Fail(fmt::format("asset {}: {}", i, *bad));
}

// Lists shorter than this are indexed on the calling thread.
constexpr size_t kSplitAssets = 16384;

// A job run on a thread of its own when asked to and one is to be had, on
// the caller's thread in Finish otherwise. Finish waits for it and rethrows
// what it threw; a ConcurrentJob left without Finish (the caller threw) still waits.
class ConcurrentJob {
public:
    template <typename Job>
    ConcurrentJob(bool onThread, Job job) : job_(std::move(job)) {
        if (!onThread)
            return;
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // Run by Finish instead.
        }
    }
    ~ConcurrentJob() {
        if (thread_.joinable())
            thread_.join();
    }
    ConcurrentJob(const ConcurrentJob&) = delete;
    ConcurrentJob& operator=(const ConcurrentJob&) = delete;

    void Finish() {
        if (thread_.joinable())
            thread_.join();
        else
            Run();
        if (failure_)
            std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    void Run() {
        try {
            job_();
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    std::function<void()> job_;
    std::exception_ptr failure_;
    std::thread thread_;
};

uint64_t HashName(std::string_view name) {
    return std::hash<std::string_view>()(name);
}

}  // namespace

template <typename Key>
bool Manifest::NameIndex::Build(size_t count, Key key, int32_t& duplicate) {
    size_t size = 16;
    while (size < count * 2)
        size *= 2;
    slots_.assign(size, Slot{});
    const size_t mask = size - 1;
    for (size_t i = 0; i < count; ++i) {
        const std::string_view name = key(i);
        const uint64_t hash = HashName(name);
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.indexPlusOne == 0) {
                slot = {static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(i + 1)};
                break;
            }
            if (slot.hash == static_cast<uint32_t>(hash >> 32) &&
                key(slot.indexPlusOne - 1) == name) {
                duplicate = static_cast<int32_t>(i);
                return false;
            }
        }
    }
    return true;
}

template <typename Key>
int32_t Manifest::NameIndex::Find(std::string_view name, Key key) const {
    if (slots_.empty())
        return -1;
    const uint64_t hash = HashName(name);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.indexPlusOne == 0)
            return -1;
        if (slot.hash == static_cast<uint32_t>(hash >> 32) && key(slot.indexPlusOne - 1) == name)
            return static_cast<int32_t>(slot.indexPlusOne - 1);
    }
}

void Manifest::Index() {
    if (auto bad = CheckPackageName(package_))
        Fail(*bad);
    if (auto bad = CheckVersion(version_))
        Fail(*bad);
    if (terms_.sequence < 1 || terms_.sequence > ManifestTerms::kMaxSequence)
        Fail(fmt::format("sequence {} is out of range (1 to 2^53)", terms_.sequence));
    if (!ParseUtcTime(FormatUtcTime(terms_.expiresAt)))
        Fail(fmt::format("expiry {} is out of range", terms_.expiresAt));
    if (terms_.rolloutBasisPoints < 0 || terms_.rolloutBasisPoints > ManifestTerms::kFullRollout)
        Fail(fmt::format("rolloutBasisPoints {} is out of range (0 to {})",
                         terms_.rolloutBasisPoints, ManifestTerms::kFullRollout));
    // Long lists check their bundles and build their address index on two
    // more threads meanwhile; the errors keep their order (bundles, assets,
    // then duplicate addresses).
    const bool beside = assets_.size() + bundles_.size() >= kSplitAssets;
    ConcurrentJob bundles(beside, [this] {
        for (size_t i = 0; i < bundles_.size(); ++i)
            CheckBundle(i, bundles_[i]);
        int32_t duplicate = -1;
        if (!byFile_.Build(
                bundles_.size(), [this](size_t i) -> std::string_view { return bundles_[i].file; },
                duplicate))
            Fail(fmt::format("bundle {}: duplicate file name {}", duplicate,
                             QuoteForMessage(bundles_[duplicate].file)));
    });
    int32_t duplicateAddress = -1;
    bool addressesUnique = true;
    ConcurrentJob addresses(beside, [&] {
        addressesUnique = byAddress_.Build(
            assets_.size(), [this](size_t i) -> std::string_view { return assets_[i].address; },
            duplicateAddress);
    });
    std::exception_ptr assetFailure;
    try {
        byTag_.clear();
        for (size_t i = 0; i < assets_.size(); ++i) {
            const AssetInfo& a = assets_[i];
            CheckAsset(i, a, bundles_.size());
            for (const auto& tag : a.tags) {
                auto& list = byTag_[tag];
                // A tag listed twice on one asset still lists the asset once.
                if (list.empty() || list.back() != static_cast<int32_t>(i))
                    list.push_back(static_cast<int32_t>(i));
            }
        }
    } catch (...) {
        assetFailure = std::current_exception();
    }
    bundles.Finish();
    if (assetFailure)
        std::rethrow_exception(assetFailure);
    addresses.Finish();
    if (!addressesUnique)
        Fail(fmt::format("asset {}: duplicate address {}", duplicateAddress,
                         QuoteForMessage(assets_[duplicateAddress].address)));
}

const AssetInfo* Manifest::FindAsset(std::string_view address) const {
    const int32_t i = byAddress_.Find(address);
    return i < 0 ? nullptr : &assets_[i];
}

std::vector<const AssetInfo*> Manifest::AssetsWithTag(std::string_view tag) const {
    std::vector<const AssetInfo*> out;
    const auto it = byTag_.find(std::string(tag));
    if (it == byTag_.end())
        return out;
    out.reserve(it->second.size());
    for (int32_t i : it->second)
        out.push_back(&assets_[i]);
    return out;
}

const PatchInfo* BundleInfo::PatchFrom(std::string_view baseSha256) const {
    for (const auto& patch : patches)
        if (patch.from == baseSha256)
            return &patch;
    return nullptr;
}

const BundleInfo* Manifest::FindBundleFile(std::string_view file) const {
    const int32_t i =
        byFile_.Find(file, [this](size_t i) -> std::string_view { return bundles_[i].file; });
    return i < 0 ? nullptr : &bundles_[i];
}

}  // namespace manna::assets

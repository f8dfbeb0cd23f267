#pragma once
// The launch bookkeeping of a host-mode package, kept in its cache as
// <folder>/launches: the attempt in progress, the bad attempts in a row, the
// last version that ended a launch well, the last version a launch started
// with (complete on this device) and the versions marked failed.
//
// A launch opens an attempt before the game logic's code runs and ends it
// well (the healthy period passed), badly (a failure inside it) or as
// neither (a clean stop inside it). An attempt still open at the next start
// is a launch the process did not survive: it counts as bad. After
// maxFailedLaunches bad attempts in a row the version is marked failed: it is
// never activated again on this device, whatever the server says, until a
// manifest with other content (another content identity) arrives.
//
// Every change is written whole through a temporary file, fsync and rename
// (Cache::WriteFileAtomically), so a process killed at any instant leaves
// either the previous record or the new one, never a mix. Plain data plus
// its file; any thread, one process per cache (the cache's lock).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets/cache/Cache.h"

namespace manna::assets {

class Manifest;

// One version as the bookkeeping knows it.
struct LaunchVersion {
    std::string version;
    std::string manifestFile;
    // The manifest's identity: the SHA-256 of its signature, which differs for
    // any other manifest bytes under the same key.
    std::string manifestId;
    // The content's identity: the SHA-256 over its bundles' hashes in order.
    // A manifest re-signed with another sequence keeps it.
    std::string contentId;
    int64_t sequence = 0;

    bool SameManifest(const LaunchVersion& other) const { return manifestId == other.manifestId; }
};

// The version record of a manifest, from its signature bytes.
LaunchVersion LaunchVersionOf(const Manifest& manifest, const std::string& manifestFile,
                              std::string_view signature);
// The content identity of a manifest (LaunchVersion::contentId).
std::string ContentIdOf(const Manifest& manifest);

struct LaunchLog {
    static constexpr const char* kFileName = "launches";
    // The record is small; a larger file is not read (and counts as damaged).
    static constexpr size_t kMaxBytes = 256 << 10;
    static constexpr size_t kMaxFailed = 64;

    std::optional<LaunchVersion> open;  // the attempt in progress
    std::optional<LaunchVersion> bad;   // the version of the bad attempts in a row
    int32_t badInARow = 0;
    std::string lastCause;  // why the last bad attempt was bad
    std::optional<LaunchVersion> lastGood;
    std::optional<LaunchVersion> lastComplete;
    std::vector<LaunchVersion> failed;
    std::string expiryReported;  // the manifest id whose expiry was reported

    // The record of the cache at folder: empty when there is none; when it is
    // damaged (unreadable, malformed, too large), empty and *damage says why.
    static LaunchLog Load(const std::filesystem::path& folder, std::string* damage = nullptr);
    // Durable before it returns; CacheError naming the file when it fails.
    void Save(const std::filesystem::path& folder) const;
    // In place (renamed over the old record) before it returns, so any
    // process death after it finds it; the caller then calls Sync, which
    // makes it durable against a power loss too (the record's bytes are
    // written before the rename, so the name never points at a torn file).
    void SaveInPlace(const std::filesystem::path& folder) const;
    static void Sync(const std::filesystem::path& folder);

    // --- the bookkeeping (in memory; the caller saves) ---
    // Opens an attempt for v (an attempt left open is first ended badly with
    // cause "the process ended during the launch"). v is then also the last
    // complete version.
    void Open(const LaunchVersion& v, int32_t maxFailedLaunches);
    // Ends the open attempt badly; true when that marked its version failed.
    bool EndBad(const std::string& cause, int32_t maxFailedLaunches);
    // Ends the open attempt well: its version is the last good one.
    void EndGood();
    // Ends the open attempt as neither good nor bad.
    void EndNeither();

    // Whether v may not be activated: a failed version has its content.
    bool IsFailed(const LaunchVersion& v) const;
    bool IsFailedContent(const std::string& contentId) const;
    // The failed entry with that content, or none.
    const LaunchVersion* FailedWith(const std::string& contentId) const;

    bool operator==(const LaunchLog&) const = default;
};

bool operator==(const LaunchVersion& a, const LaunchVersion& b);

}  // namespace manna::assets

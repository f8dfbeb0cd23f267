#pragma once
// Opening files inside the cache. Whoever can write the cache folder could
// plant a symbolic link (or a FIFO, a device) where the shell expects one of
// its files, and make a download write through it to a file elsewhere, or a
// read block or never end. Every cache file is therefore opened without
// following a link in its last component and used only when it is a regular
// file. Any thread.

#include <filesystem>
#include <string_view>

namespace manna::assets {

// open(path, flags) with O_NOFOLLOW and O_CLOEXEC added; the descriptor, or -1
// with errno ENOENT when the file does not exist (and flags do not create it).
// CacheError naming the path when it is a symbolic link, not a regular file,
// or cannot be opened for another reason.
int OpenCacheFile(const std::filesystem::path& path, int flags, int mode = 0644);

// Writes all of bytes to fd (a write cut short by a signal goes on).
// CacheError "Failed to write 'path': why" on a failure; fd stays open.
void WriteCacheFileBytes(int fd, std::string_view bytes, const std::filesystem::path& path);

// Removes what is at path when it is there and not a regular file (a planted
// link goes, not what it points to). CacheError when it cannot be removed.
// True when something was removed.
bool RemoveIfNotRegularFile(const std::filesystem::path& path);

// Ignores SIGXFSZ for the whole process (once), so that a write past the
// file-size limit (RLIMIT_FSIZE) fails with EFBIG, which the writers report
// as a write error, instead of killing the process.
void IgnoreFileSizeSignal();

// Makes sure path is a real folder: creates it when missing, replaces a
// symbolic link found there. CacheError when something else is in the way.
void RequireCacheFolder(const std::filesystem::path& path);

}  // namespace manna::assets

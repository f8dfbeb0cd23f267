#pragma once
// The one place the asset layer speaks to libzstd: a frame per bundle entry,
// and patches between bundle versions (a frame compressed with the old bundle
// as its raw-content prefix, long-distance matching on). Decompression is
// always single-pass into a buffer of the exact size the caller declares, so
// a frame that claims or produces more can never make us allocate or write
// past it, and no window buffer is allocated whatever size a frame asks for.
// Failures come back as a reason for the caller to name its file and asset in.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace manna::assets::zstd {

// The most bytes one zstd frame of `stored` bytes can decode to: a block of
// 4 bytes (3 of header, 1 repeated byte) yields at most 128 KiB.
constexpr uint64_t MaxDecodedSize(uint64_t stored) {
    constexpr uint64_t kRatio = (uint64_t{128} << 10) / 4;
    return stored > UINT64_MAX / kRatio ? UINT64_MAX : stored * kRatio;
}

// One frame holding `bytes`, its content size recorded, no checksum (the
// manifest's SHA-256 covers what matters).
std::string Compress(std::string_view bytes, int level);

// Decodes exactly one frame into out[0, size). Nothing when the frame
// declares `size` bytes, is one frame exactly and decodes to `size` bytes;
// otherwise the reason ("its frame declares 9000 bytes, the entry 4096").
// Uses a context kept per thread.
std::optional<std::string> DecompressExact(std::string_view frame, char* out, size_t size);

// Decodes one frame of `stored` bytes that `read` hands over piece by piece
// (it fills up to `max` bytes at `out` and returns how many), giving each
// decoded piece to `sink`, for a reader that must not hold the whole entry
// (manna verify over assets of gigabytes). Nothing when the frame decodes to
// exactly `size` bytes; otherwise the reason, as DecompressExact gives it.
// The frame's window is bounded by the decoder's default limit.
std::optional<std::string> DecompressPieces(
    uint64_t stored, uint64_t size, const std::function<size_t(char* out, size_t max)>& read,
    const std::function<void(const char* data, size_t size)>& sink);

// A patch: `next` compressed with `base` as the prefix, long-distance
// matching on, the frame's checksum on (a wrong base fails the apply, not only
// the hash after it).
std::string MakePatch(std::string_view base, std::string_view next, int level);

// Applies a patch into out[0, size) (`size` being the target's declared
// size); reasons as DecompressExact, and "the patch does not fit this base
// (...)" for a frame that does not decode against it.
std::optional<std::string> ApplyPatch(std::string_view base, std::string_view patch, char* out,
                                      size_t size);

}  // namespace manna::assets::zstd

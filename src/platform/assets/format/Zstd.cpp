#include "platform/assets/format/Zstd.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_DCtx_refPrefix_advanced with raw content
#include <fmt/format.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace manna::assets::zstd {

namespace {

struct DctxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
struct CctxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

ZSTD_DCtx* ThreadDctx() {
    thread_local std::unique_ptr<ZSTD_DCtx, DctxFree> dctx(ZSTD_createDCtx());
    if (!dctx)
        throw std::bad_alloc();
    return dctx.get();
}

// Checks the frame's header against the declared size before any decoding.
std::optional<std::string> CheckFrame(std::string_view frame, size_t size) {
    const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (declared == ZSTD_CONTENTSIZE_ERROR)
        return std::string("it is not a zstd frame");
    if (declared == ZSTD_CONTENTSIZE_UNKNOWN)
        return std::string("its frame does not declare its size");
    if (declared != size)
        return fmt::format("its frame declares {} bytes, the entry {}", declared, size);
    const size_t length = ZSTD_findFrameCompressedSize(frame.data(), frame.size());
    if (ZSTD_isError(length))
        return fmt::format("its frame is damaged: {}", ZSTD_getErrorName(length));
    if (length != frame.size())
        return fmt::format("{} bytes follow its frame", frame.size() - length);
    return std::nullopt;
}

std::optional<std::string> Decoded(size_t result, size_t size) {
    if (ZSTD_isError(result)) {
        if (ZSTD_getErrorCode(result) == ZSTD_error_dstSize_tooSmall)
            return fmt::format("its frame produces more than the {} bytes declared", size);
        return fmt::format("its frame does not decode: {}", ZSTD_getErrorName(result));
    }
    if (result != size)
        return fmt::format("its frame produced {} bytes, not the {} declared", result, size);
    return std::nullopt;
}

}  // namespace

std::string Compress(std::string_view bytes, int level) {
    thread_local std::unique_ptr<ZSTD_CCtx, CctxFree> cctx(ZSTD_createCCtx());
    if (!cctx)
        throw std::bad_alloc();
    ZSTD_CCtx_reset(cctx.get(), ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 0);
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    const size_t n = ZSTD_compress2(cctx.get(), out.data(), out.size(), bytes.data(), bytes.size());
    if (ZSTD_isError(n))
        throw std::runtime_error(fmt::format("zstd compression failed: {}", ZSTD_getErrorName(n)));
    out.resize(n);
    return out;
}

std::optional<std::string> DecompressExact(std::string_view frame, char* out, size_t size) {
    if (auto bad = CheckFrame(frame, size))
        return bad;
    ZSTD_DCtx* dctx = ThreadDctx();
    ZSTD_DCtx_reset(dctx, ZSTD_reset_session_and_parameters);
    return Decoded(ZSTD_decompressDCtx(dctx, out, size, frame.data(), frame.size()), size);
}

std::string MakePatch(std::string_view base, std::string_view next, int level) {
    std::unique_ptr<ZSTD_CCtx, CctxFree> cctx(ZSTD_createCCtx());
    if (!cctx)
        throw std::bad_alloc();
    // The window covers the base and the new bundle, as a patch-from needs.
    const uint64_t span = std::max<uint64_t>(base.size() + next.size(), 1);
    int windowLog = ZSTD_WINDOWLOG_MIN;
    while (windowLog < ZSTD_WINDOWLOG_MAX_64 && (uint64_t{1} << windowLog) < span)
        ++windowLog;
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, windowLog);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
    if (const size_t r = ZSTD_CCtx_refPrefix(cctx.get(), base.data(), base.size()); ZSTD_isError(r))
        throw std::runtime_error(fmt::format("zstd patch failed: {}", ZSTD_getErrorName(r)));
    std::string out(ZSTD_compressBound(next.size()), '\0');
    const size_t n = ZSTD_compress2(cctx.get(), out.data(), out.size(), next.data(), next.size());
    if (ZSTD_isError(n))
        throw std::runtime_error(fmt::format("zstd patch failed: {}", ZSTD_getErrorName(n)));
    out.resize(n);
    return out;
}

std::optional<std::string> ApplyPatch(std::string_view base, std::string_view patch, char* out,
                                      size_t size) {
    if (auto bad = CheckFrame(patch, size))
        return bad;
    ZSTD_DCtx* dctx = ThreadDctx();
    ZSTD_DCtx_reset(dctx, ZSTD_reset_session_and_parameters);
    const size_t r =
        ZSTD_DCtx_refPrefix_advanced(dctx, base.data(), base.size(), ZSTD_dct_rawContent);
    if (ZSTD_isError(r))
        return fmt::format("the base cannot be used: {}", ZSTD_getErrorName(r));
    auto result = Decoded(ZSTD_decompressDCtx(dctx, out, size, patch.data(), patch.size()), size);
    ZSTD_DCtx_reset(dctx, ZSTD_reset_session_and_parameters);
    // With the size checked up front, a frame that will not decode against
    // this base (its checksum, or matches reaching outside it) was made for
    // another one, or damaged.
    if (result)
        return "the patch does not fit this base (" + *result + ")";
    return result;
}

std::optional<std::string> DecompressPieces(
    uint64_t stored, uint64_t size, const std::function<size_t(char* out, size_t max)>& read,
    const std::function<void(const char* data, size_t size)>& sink) {
    struct StreamFree {
        void operator()(ZSTD_DStream* d) const { ZSTD_freeDStream(d); }
    };
    const std::unique_ptr<ZSTD_DStream, StreamFree> stream(ZSTD_createDStream());
    if (!stream)
        return "no memory for a decoder";
    constexpr size_t kPiece = 1 << 20;
    std::string in(std::min<uint64_t>(stored, kPiece), '\0');
    std::string out(kPiece, '\0');
    uint64_t left = stored, made = 0;
    bool ended = false, full = false;  // full: the decoder may hold more output
    ZSTD_inBuffer input{in.data(), 0, 0};
    while (!ended) {
        if (input.pos == input.size && !full) {
            if (left == 0)
                return fmt::format("its frame ends early ({} of {} bytes decoded)", made, size);
            const size_t got =
                read(in.data(), static_cast<size_t>(std::min<uint64_t>(left, in.size())));
            if (got == 0)
                return std::string("the file ended early (truncated?)");
            left -= got;
            input = {in.data(), got, 0};
        }
        ZSTD_outBuffer output{out.data(), out.size(), 0};
        const size_t result = ZSTD_decompressStream(stream.get(), &output, &input);
        if (ZSTD_isError(result))
            return fmt::format("its frame does not decode: {}", ZSTD_getErrorName(result));
        made += output.pos;
        if (made > size)
            return fmt::format("its frame decodes to more than the entry's {} bytes", size);
        sink(out.data(), output.pos);
        full = output.pos == output.size;
        ended = result == 0;
    }
    if (left != 0 || input.pos != input.size)
        return std::string("its entry holds more than one frame");
    if (made != size)
        return fmt::format("its frame decodes to {} bytes, the entry {}", made, size);
    return std::nullopt;
}

}  // namespace manna::assets::zstd

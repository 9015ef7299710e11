#include "archive/body_codec.h"

#include <xxhash.h>
#include <zlib.h>
#include <zstd.h>

#include <limits>
#include <memory>

namespace tidewell::archive::detail {
namespace {

// Speed over the last few percent: each page is compressed while the run waits for it. On a
// comment page zstd's level -5 takes about a tenth of the time of zlib's fastest level and
// keeps a third of the bytes (zlib: a quarter), which leaves the archive about the size of the
// text files (bench/archive_bench.cpp).
constexpr int kLevel = -5;
// deflate never expands more than about 1032:1.
constexpr std::int64_t kUtmostZlibRatio = 1032;

struct FreeCompressor {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct FreeDecompressor {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

std::unique_ptr<ZSTD_CCtx, FreeCompressor> newCompressor() {
    std::unique_ptr<ZSTD_CCtx, FreeCompressor> context(ZSTD_createCCtx());
    // The frame carries a checksum of its content, so that a changed byte fails the unpacking
    // as it does in a zlib stream.
    if (context &&
        (ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, kLevel)) ||
         ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1)))) {
        context.reset();
    }
    return context;
}

// One compression context a thread: making one costs more than compressing a small page.
ZSTD_CCtx* compressor() {
    thread_local std::unique_ptr<ZSTD_CCtx, FreeCompressor> context = newCompressor();
    return context.get();
}

std::optional<std::string> unpackZlib(std::string_view stored, std::int64_t size) {
    if (size > static_cast<std::int64_t>(stored.size()) * kUtmostZlibRatio + 64 ||
        static_cast<std::uint64_t>(size) >= std::numeric_limits<uLong>::max()) {
        return std::nullopt;
    }
    std::string body(static_cast<size_t>(size), '\0');
    uLongf length = static_cast<uLongf>(size);
    // An empty output buffer needs a valid pointer too.
    Bytef empty = 0;
    Bytef* target = size == 0 ? &empty : reinterpret_cast<Bytef*>(body.data());
    if (uncompress(target, &length, reinterpret_cast<const Bytef*>(stored.data()),
                   static_cast<uLong>(stored.size())) != Z_OK ||
        length != static_cast<uLongf>(size)) {
        return std::nullopt;
    }
    return body;
}

// A zstd frame can claim any size in its header; the body grows only as the frame's blocks
// really unpack, and stops when it would pass the recorded size.
std::optional<std::string> unpackZstd(std::string_view stored, std::int64_t size) {
    // One context a thread, as for compression: an export unpacks thousands of bodies.
    thread_local std::unique_ptr<ZSTD_DCtx, FreeDecompressor> context(ZSTD_createDCtx());
    if (!context || ZSTD_isError(ZSTD_DCtx_reset(context.get(), ZSTD_reset_session_only))) {
        return std::nullopt;
    }
    const auto wanted = static_cast<size_t>(size);
    std::string body;
    ZSTD_inBuffer in{stored.data(), stored.size(), 0};
    size_t left = 1;
    while (true) {
        const size_t chunk = ZSTD_DStreamOutSize();
        const size_t used = body.size();
        if (used > wanted) {
            return std::nullopt;
        }
        body.resize(used + std::min(chunk, wanted - used + 1));
        ZSTD_outBuffer out{body.data() + used, body.size() - used, 0};
        left = ZSTD_decompressStream(context.get(), &out, &in);
        body.resize(used + out.pos);
        if (ZSTD_isError(left)) {
            return std::nullopt;
        }
        if (left == 0 || (in.pos == in.size && out.pos < out.size)) {
            break;
        }
    }
    // The frame must end exactly where the stored bytes do, with the recorded size.
    if (left != 0 || in.pos != in.size || body.size() != wanted) {
        return std::nullopt;
    }
    return body;
}

}  // namespace

EncodedBody EncodeBody(std::string_view body) {
    ZSTD_CCtx* context = compressor();
    if (body.size() > 64 && context != nullptr) {
        std::string out(ZSTD_compressBound(body.size()), '\0');
        const size_t length =
            ZSTD_compress2(context, out.data(), out.size(), body.data(), body.size());
        if (!ZSTD_isError(length) && length < body.size()) {
            out.resize(length);
            return {std::move(out), BodyEncoding::Zstd};
        }
    }
    return {std::string(body), BodyEncoding::Raw};
}

std::optional<std::string> DecodeBody(std::string_view stored, int encoding, std::int64_t size) {
    if (size < 0 || static_cast<std::uint64_t>(size) > kLargestBody) {
        return std::nullopt;
    }
    switch (static_cast<BodyEncoding>(encoding)) {
        case BodyEncoding::Raw:
            if (static_cast<std::uint64_t>(size) != stored.size()) {
                return std::nullopt;
            }
            return std::string(stored);
        case BodyEncoding::Zlib:
            return unpackZlib(stored, size);
        case BodyEncoding::Zstd:
            return unpackZstd(stored, size);
    }
    return std::nullopt;
}

std::int64_t BodyCheck(std::string_view body, int encoding) {
    if (encoding == static_cast<int>(BodyEncoding::Zstd)) {
        return static_cast<std::int64_t>(XXH3_64bits(body.data(), body.size()));
    }
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : body) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return static_cast<std::int64_t>(hash);
}

}  // namespace tidewell::archive::detail

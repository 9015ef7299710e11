#include "archive/body_codec.h"

#include <zlib.h>

#include <limits>

namespace tidewell::archive::detail {
namespace {

// Speed over the last few percent: the fastest level still takes a page to a fifth of its
// size, and each page is compressed while the run waits for it.
constexpr int kLevel = 1;
// deflate never expands more than about 1032:1.
constexpr std::int64_t kUtmostRatio = 1032;

}  // namespace

EncodedBody EncodeBody(std::string_view body) {
    if (body.size() > 64 && body.size() < std::numeric_limits<uLong>::max()) {
        uLongf length = compressBound(static_cast<uLong>(body.size()));
        std::string out(length, '\0');
        if (compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                      reinterpret_cast<const Bytef*>(body.data()), static_cast<uLong>(body.size()),
                      kLevel) == Z_OK &&
            length < body.size()) {
            out.resize(length);
            return {std::move(out), BodyEncoding::Zlib};
        }
    }
    return {std::string(body), BodyEncoding::Raw};
}

std::optional<std::string> DecodeBody(std::string_view stored, int encoding, std::int64_t size) {
    if (size < 0 || static_cast<std::uint64_t>(size) > kLargestBody) {
        return std::nullopt;
    }
    if (encoding == static_cast<int>(BodyEncoding::Raw)) {
        if (static_cast<std::uint64_t>(size) != stored.size()) {
            return std::nullopt;
        }
        return std::string(stored);
    }
    if (encoding != static_cast<int>(BodyEncoding::Zlib) ||
        size > static_cast<std::int64_t>(stored.size()) * kUtmostRatio + 64 ||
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

std::int64_t BodyCheck(std::string_view body) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : body) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return static_cast<std::int64_t>(hash);
}

}  // namespace tidewell::archive::detail

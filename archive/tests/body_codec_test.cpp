/*
 * Checks the storage codec for page bodies. EncodeBody chooses raw or zstd storage, and DecodeBody
 * must give back each body exactly from the bytes, an integer encoding and the recorded size. In
 * these cases the integers 0, 1 and 2 stand for raw, zlib and zstd, and 3 is unknown. Bodies
 * written by the first schema as zlib streams must still decode. The raw and zlib forms share one
 * checksum, while zstd has its own. Stored bytes that are damaged, truncated, followed by extra
 * data or that decode to a size other than the recorded one must be refused.
 */
#include "archive/body_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace tidewell::archive::detail {
namespace {

std::string noise(size_t size) {
    // The fixed seed makes the noise identical on every run; uniformly random bytes do not
    // compress, which is why that case expects Raw.
    std::mt19937 generator(5);
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(generator() & 0xff);
    }
    return bytes;
}

TEST(BodyCodec, EveryBodyComesBackAsReceived) {
    std::string page = "var data={\"result\": {\"cmntlist\": [";
    // Repeating one comment record past 20000 bytes gives a very repetitive page that zstd
    // shrinks.
    while (page.size() < 20000) {
        page +=
            "{\"status\": \"M_PASS\", \"content\": \"\xC4\xE3\xBA\xC3\", \"time\": \"12:00\"}, ";
    }
    struct Case {
        const char* what;
        std::string body;
        BodyEncoding expected;
    };
    const Case cases[] = {
        {"empty", "", BodyEncoding::Raw},
        {"short", "var data={}", BodyEncoding::Raw},
        {"a comment page", page, BodyEncoding::Zstd},
        {"bytes that do not shrink", noise(5000), BodyEncoding::Raw},
        {"NUL bytes", std::string(1000, '\0'), BodyEncoding::Zstd},
        {"a page larger than zstd's output block", page + page + page + page + page + page + page,
         BodyEncoding::Zstd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EncodedBody stored = EncodeBody(c.body);
        EXPECT_EQ(stored.encoding, c.expected);
        // Only a compressed encoding must come out strictly smaller; a raw body is stored as it
        // came.
        if (c.expected != BodyEncoding::Raw) {
            EXPECT_LT(stored.bytes.size(), c.body.size());
        }
        // The encoding and the original size are the values kept beside the bytes, passed as int
        // and int64 the way a reader gets them back.
        const std::optional<std::string> back = DecodeBody(
            stored.bytes, static_cast<int>(stored.encoding), static_cast<int64_t>(c.body.size()));
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(*back == c.body);
    }
}

// What the first schema version stored: a zlib stream at level 1.
std::string zlibStream(std::string_view body) {
    // compressBound gives the largest output possible; compress2 writes the real length back into
    // length, and resize trims to it; the last argument is compression level 1.
    uLongf length = compressBound(static_cast<uLong>(body.size()));
    std::string out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &length,
              reinterpret_cast<const Bytef*>(body.data()), static_cast<uLong>(body.size()), 1);
    out.resize(length);
    return out;
}

TEST(BodyCodec, ZlibBodiesOfTheFirstVersionStillReadBack) {
    const std::string page = "var data={\"content\": \"\xC4\xE3\"}" + std::string(3000, 'x');
    // Encoding 1 is the zlib form of the first schema.
    EXPECT_EQ(DecodeBody(zlibStream(page), 1, static_cast<int64_t>(page.size())), page);
    // Their checksum stays FNV-1a; zstd bodies have their own.
    EXPECT_EQ(BodyCheck("a", 1), static_cast<std::int64_t>(0xaf63dc4c8601ec8cULL));
    // Raw and zlib bodies give the same checksum, and zstd bodies a different one.
    EXPECT_EQ(BodyCheck("a", 0), BodyCheck("a", 1));
    EXPECT_NE(BodyCheck("a", 2), BodyCheck("a", 1));
}

TEST(BodyCodec, StoredBytesThatDoNotGiveTheSizeAreRefused) {
    const std::string page(20000, 'a');
    const std::string packed = zlibStream(page);
    std::string flipped = packed;
    // Flipping one bit in the middle byte damages the stream without changing its length.
    flipped[flipped.size() / 2] ^= 0x40;
    const std::string zstd = EncodeBody(page).bytes;
    // Guards that the zstd cases below really hold a zstd frame and not raw bytes.
    ASSERT_EQ(EncodeBody(page).encoding, BodyEncoding::Zstd);
    std::string zstdFlipped = zstd;
    zstdFlipped[zstdFlipped.size() / 2] ^= 0x40;
    // A tiny frame that claims a gigabyte: refused without reserving it.
    const std::string claimsMore = EncodeBody(std::string(1000, 'b')).bytes;
    struct Case {
        const char* what;
        std::string stored;
        int encoding;
        std::int64_t size;
    };
    // Every case must decode to nullopt. They cover a raw length that differs from the size, a
    // negative size and an unknown encoding. They also cover recorded sizes off by one either way
    // or beyond any expansion, truncated or altered streams, a trailing second frame, bytes of the
    // wrong format, and empty input for a compressed encoding.
    const Case cases[] = {
        {"raw, longer than recorded", "abcd", 0, 3},
        {"raw, shorter than recorded", "abcd", 0, 5},
        {"negative size", "abcd", 0, -1},
        {"unknown encoding", "abcd", 3, 4},
        {"zlib, size too small", packed, 1, 19999},
        {"zlib, size too large", packed, 1, 20001},
        {"zlib, beyond what the bytes can expand to", packed, 1, 1LL << 40},
        {"zlib, cut short", packed.substr(0, packed.size() - 3), 1, 20000},
        {"zlib, a byte changed", flipped, 1, 20000},
        {"zlib, not zlib at all", "abcdefgh", 1, 8},
        {"zlib, empty", "", 1, 0},
        {"zstd, size too small", zstd, 2, 19999},
        {"zstd, size too large", zstd, 2, 20001},
        {"zstd, a size far beyond the frame", claimsMore, 2, 900'000'000},
        {"zstd, cut short", zstd.substr(0, zstd.size() - 3), 2, 20000},
        {"zstd, a byte changed", zstdFlipped, 2, 20000},
        {"zstd, a second frame after the first", zstd + zstd, 2, 20000},
        {"zstd, not zstd at all", "abcdefgh", 2, 8},
        {"zstd, empty", "", 2, 0},
        {"zstd, zlib bytes", packed, 2, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeBody(c.stored, c.encoding, c.size), std::nullopt);
    }
}

}  // namespace
}  // namespace tidewell::archive::detail

#include "archive/body_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tidewell::archive::detail {
namespace {

std::string noise(size_t size) {
    std::mt19937 generator(5);
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(generator() & 0xff);
    }
    return bytes;
}

TEST(BodyCodec, EveryBodyComesBackAsReceived) {
    std::string page = "var data={\"result\": {\"cmntlist\": [";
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
        {"a comment page", page, BodyEncoding::Zlib},
        {"bytes that do not shrink", noise(5000), BodyEncoding::Raw},
        {"NUL bytes", std::string(1000, '\0'), BodyEncoding::Zlib},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EncodedBody stored = EncodeBody(c.body);
        EXPECT_EQ(stored.encoding, c.expected);
        if (c.expected == BodyEncoding::Zlib) {
            EXPECT_LT(stored.bytes.size(), c.body.size());
        }
        const std::optional<std::string> back = DecodeBody(
            stored.bytes, static_cast<int>(stored.encoding), static_cast<int64_t>(c.body.size()));
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(*back == c.body);
    }
}

TEST(BodyCodec, StoredBytesThatDoNotGiveTheSizeAreRefused) {
    const std::string page(20000, 'a');
    const std::string packed = EncodeBody(page).bytes;
    std::string flipped = packed;
    flipped[flipped.size() / 2] ^= 0x40;
    struct Case {
        const char* what;
        std::string stored;
        int encoding;
        std::int64_t size;
    };
    const Case cases[] = {
        {"raw, longer than recorded", "abcd", 0, 3},
        {"raw, shorter than recorded", "abcd", 0, 5},
        {"negative size", "abcd", 0, -1},
        {"unknown encoding", "abcd", 2, 4},
        {"zlib, size too small", packed, 1, 19999},
        {"zlib, size too large", packed, 1, 20001},
        {"zlib, beyond what the bytes can expand to", packed, 1, 1LL << 40},
        {"zlib, cut short", packed.substr(0, packed.size() - 3), 1, 20000},
        {"zlib, a byte changed", flipped, 1, 20000},
        {"zlib, not zlib at all", "abcdefgh", 1, 8},
        {"zlib, empty", "", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeBody(c.stored, c.encoding, c.size), std::nullopt);
    }
}

}  // namespace
}  // namespace tidewell::archive::detail

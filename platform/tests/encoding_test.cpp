#include "platform/encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tidewell::platform {
namespace {

TEST(Encoding, LocalTextIsGbkForCommonChinese) {
    EXPECT_EQ(local("中文"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(local("全部"), "\xC8\xAB\xB2\xBF");
    EXPECT_EQ(utf8FromLocal("\xD6\xD0\xCE\xC4"), "中文");
}

TEST(Encoding, RoundTripsEveryUnicodePlane) {
    const std::string text = "a中😀é€ㄓ";
    auto gb = localFromUtf8Strict(text);
    ASSERT_TRUE(gb.has_value());
    EXPECT_EQ(utf8FromLocal(*gb), text);
    EXPECT_EQ(localFromUtf16(utf16FromLocal(*gb)), *gb);
    EXPECT_EQ(utf16FromLocal(local("中文")).size(), 2u);
}

TEST(Encoding, StrictFailsWholeLenientReplaces) {
    const std::string bad =
        "ab\xFF"
        "cd";
    EXPECT_FALSE(localFromUtf8Strict(bad).has_value());
    EXPECT_EQ(localFromUtf8(bad), "ab?cd");
    EXPECT_FALSE(utf8FromLocalStrict("\x81").has_value());
    EXPECT_EQ(utf8FromLocal("x\x81"), "x\xEF\xBF\xBD");
    // Replacements that take three times the room of what they replace: the output grows.
    std::string replaced;
    for (int i = 0; i < 100; ++i) {
        replaced += "\xEF\xBF\xBD";
    }
    EXPECT_EQ(utf8FromLocal(std::string(100, '\xFF')), replaced);
    EXPECT_EQ(utf8FromLocal(local("中") + std::string(100, '\xFF') + "z"), "中" + replaced + "z");
}

TEST(Encoding, ReplyDecoders) {
    EXPECT_EQ(localFromUtf16LE(std::string("\x2D\x4E\x87\x65", 4)), local("中文"));
    EXPECT_EQ(localFromUtf16BE(std::string("\x4E\x2D\x65\x87", 4)), local("中文"));
    EXPECT_EQ(localFromBig5("\xA4\xA4\xA4\xE5"), local("中文"));
    EXPECT_EQ(localFromBig5Hkscs("\xA4\xA4\xA4\xE5"), local("中文"));
    EXPECT_FALSE(localFromUtf16LE(std::string("\x41", 1)).has_value());
    EXPECT_EQ(localFromUtf16LE(""), std::string());
}

TEST(Encoding, Utf8Validation) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"abc", true},
        {"中文", true},
        {"\xC0\x80", false},
        {"\xED\xA0\x80", false},
        {"\xE4\xB8", false},
        {"\xD6\xD0", false},
        {"😀", true},
        {"\xF4\x90\x80\x80", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes;
    }
}

TEST(Encoding, TwoByteText) {
    struct Case {
        std::string bytes;
        bool twoByte;
    } cases[] = {
        {"", true},
        {"abc\r\n\x01\x7F", true},
        {local("中文，[哈哈]"), true},
        {"\x81\x40\xFE\xFE\xA1\x7E\xB0\x80", true},
        {"\x80", false},
        {"a\xFF", false},
        {"\xB0", false},
        {"\xB0\x3F", false},
        {"\xB0\x7F", false},
        {"\xB0\xFF", false},
        {local("😀"), false},
        {"\x81\x30\x81\x30", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isTwoByteText(c.bytes), c.twoByte) << utf8FromLocal(c.bytes);
    }
}

// The byte walk isTwoByteText once was: texts long enough to be taken eight bytes at a time
// must be judged as it judged them, whatever offset their odd bytes fall on.
bool twoByteByWalk(std::string_view local) {
    const size_t n = local.size();
    for (size_t i = 0; i < n;) {
        const auto lead = static_cast<unsigned char>(local[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead == 0x80 || lead == 0xFF || i + 1 == n) {
            return false;
        }
        const auto trail = static_cast<unsigned char>(local[i + 1]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF) {
            return false;
        }
        i += 2;
    }
    return true;
}

TEST(Encoding, LongTwoByteTextsJudgedAsTheByteWalk) {
    const std::vector<std::string> pieces = {local("这篇报道说得太对了"),
                                             local("，"),
                                             "hello world",
                                             "a",
                                             "[",
                                             "\r\n",
                                             "\x81\x40",
                                             "\xFE\xFE",
                                             "\xA1\x7E",
                                             "\xB0\x80",
                                             "\x80",
                                             "\xFF",
                                             "\xB0",
                                             "\xB0\x3F",
                                             "\xB0\x7F",
                                             "\x80\xB0",
                                             "\xB0\xFF",
                                             "\xFF\xB0",
                                             local("😀"),
                                             std::string(1, '\0'),
                                             std::string(7, '\xC4')};
    std::mt19937 random(3);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int n = static_cast<int>(random() % 40); n > 0; --n) {
            text += pieces[random() % pieces.size()];
        }
        ASSERT_EQ(isTwoByteText(text), twoByteByWalk(text)) << utf8FromLocal(text);
    }
}

// A first byte at every offset around the 64-byte steps the text is read in, followed by a
// good or a bad second byte or by nothing, with ASCII or two-byte text before it.
TEST(Encoding, TwoByteCharactersAcrossBlocks) {
    const std::vector<std::string> seconds = {"\x40", "\x3F", "\r", "\xB0", "\xFF", "\x7F", ""};
    for (size_t at = 0; at < 200; ++at) {
        for (const std::string& before : {std::string(at, 'a'), std::string(at, '\xC4')}) {
            for (const std::string& second : seconds) {
                for (size_t after : {0, 1, 63, 64}) {
                    const std::string text = before + '\xB0' + second + std::string(after, 'b');
                    ASSERT_EQ(isTwoByteText(text), twoByteByWalk(text))
                        << at << " " << after << " " << utf8FromLocal(text);
                }
            }
        }
    }
}

// What isTwoByteText promises, for every two-byte character the text can hold: one Unicode
// character, back unchanged from UTF-16.
TEST(Encoding, EveryTwoByteCharacterRoundTripsThroughUtf16) {
    int broken = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            const std::string character = {static_cast<char>(lead), static_cast<char>(trail)};
            ASSERT_TRUE(isTwoByteText(character));
            const std::u16string utf16 = utf16FromLocal(character);
            const bool one = utf16.size() == 1 ||
                             (utf16.size() == 2 && utf16[0] >= 0xD800 && utf16[0] <= 0xDBFF);
            if (!one || localFromUtf16(utf16) != character) {
                ADD_FAILURE() << std::hex << lead << " " << trail;
                ++broken;
            }
        }
    }
    EXPECT_EQ(broken, 0);
}

// Long texts are converted from a table of the two-byte characters; every text, valid or not,
// comes out as the converter makes it.
TEST(Encoding, LongTextsConvertAsTheConverterDoes) {
    std::string every;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail != 0x7F) {
                every += {static_cast<char>(lead), static_cast<char>(trail)};
            }
        }
        every += "ascii \t\n";
    }
    const std::string filler(600, 'x');
    const std::string emoji = *localFromUtf8Strict("\xF0\x9F\x98\x80");  // four bytes
    const std::string cases[] = {
        every, filler + emoji + local("中文") + emoji,
        filler + "\x81\x30\x81\x30",  // the first four-byte character
        filler + "\xFE\x39\xFE\x39",  // no character
        filler + "\x81",              // a first byte at the end
        filler + "\x81\x20 tail",     // a first byte before ASCII
        filler + "\x80\xFF" + local("中"),
        filler + "\x81\x30\x81",      // a four-byte character cut short
        filler + "\x84\x31\xA4\x39",  // beyond the last four-byte character of the BMP
        // ASCII runs of every length between characters, a four-byte character met again.
        filler + emoji + "abcdefghi" + local("中") + "12345678" + emoji + "x" + local("文") +
            "1234567" + emoji,
        filler + emoji + "\x81\x30\x81",  // a known character, then one cut short
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(utf8FromLocal(text), convertLenient(text, "GB18030", "UTF-8")) << text.size();
    }
}

}  // namespace
}  // namespace tidewell::platform

#include "text/count_chars.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "platform/encoding.h"

namespace tidewell::text {
namespace {

using platform::local;

TEST(CountChars, CountsCharactersAndLineBreaks) {
    struct Case {
        std::string text;
        int expected;
    };
    const Case cases[] = {
        {local("新闻网\r\na"), 5},
        {"", 0},
        {"abc", 3},
        {"\r\n\r\n", 2},
        {"\r\r\n\n", 3},
        {"a\n\rb", 4},
        {"x\xB0", 2},                   // a lone first byte at the end
        {local("😀a"), 2},               // four bytes in GB18030, one character
        {local("中") + "\x30\x31", 3},  // a GBK pair followed by two ASCII digits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CountChars(c.text), c.expected) << platform::utf8FromLocal(c.text);
    }
}

// The character walk CountChars once was, one character a step: the longer texts must count
// as it did.
int countByCharacters(std::string_view text) {
    auto digit = [](char c) { return c >= 0x30 && c <= 0x39; };
    auto lead = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
    long long count = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++count) {
        const char c = text[i];
        if (lead(c)) {
            if (i + 3 < n && digit(text[i + 1]) && lead(text[i + 2]) && digit(text[i + 3])) {
                i += 4;
            } else {
                i += 2;
            }
        } else if (c == '\r' && i + 1 < n && text[i + 1] == '\n') {
            i += 2;
        } else {
            ++i;
        }
    }
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

// Long runs of Chinese and of ASCII (taken eight bytes at a time) broken at every offset by
// line breaks, lone first bytes, four-byte characters and second bytes below 0x80.
TEST(CountChars, CountsLongTextsAsTheCharacterWalk) {
    const std::vector<std::string> pieces = {local("这篇报道说得太对了"),
                                             local("，"),
                                             "hello world",
                                             "a",
                                             "1",
                                             "\r",
                                             "\n",
                                             "\r\n",
                                             "\xB0",
                                             "\xB0\x40",
                                             "\x81\x30\x81\x30",
                                             "\x81\x30",
                                             "\xFF",
                                             "\x80",
                                             local("😀"),
                                             std::string(9, '\xC4'),
                                             std::string(1, '\0'),
                                             "[",
                                             "\xB0\x0D"};
    std::mt19937 random(5);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int n = static_cast<int>(random() % 16); n > 0; --n) {
            text += pieces[random() % pieces.size()];
        }
        ASSERT_EQ(CountChars(text), countByCharacters(text)) << platform::utf8FromLocal(text);
    }
}

}  // namespace
}  // namespace tidewell::text

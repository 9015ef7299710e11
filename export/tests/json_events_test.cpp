// The export's quick JSON reader hands out exactly nlohmann's events wherever it reads a text,
// and leaves to nlohmann what it cannot be sure of.

#include "export/json_events.h"

#include <gtest/gtest.h>

#include <string>

#include "export/detail/json_text.h"
#include "export/tests/json_event_log.h"
#include "platform/encoding.h"

namespace tidewell::exporting {
namespace {

struct JsonCase {
    std::string text;
    bool quick;  // the quick reader takes it
};

TEST(JsonEvents, SameEventsAsNlohmannOrLeftToIt) {
    const JsonCase cases[] = {
        // Read quickly, the events compared with nlohmann's.
        {R"({"cmntlist":[{"mid":"1","content":"你好","agree":"0"}],"title":"标题"})", true},
        {" \t\r\n[1, -2, 0, -0, 18446744073709551615, -9223372036854775808] \n", true},
        {"[18446744073709551616, -9223372036854775809, 1.5, -0.0, 1e3, 2E-2, 1.25e+2]", true},
        {R"(["\"\\\/\b\f\n\r\t", "\u0000x", "\u00e9\u4E2D", "\ud83d\ude00", "a\u0041"])", true},
        {R"({"a":{"b":[[],{}],"c":null},"d":true,"e":false,"a":"again"})", true},
        {"\"\xF0\x9F\x98\x80\xE4\xB8\xAD\xC3\xA9\x7F\"", true},
        {"{}", true},
        {"7", true},
        // Left to nlohmann: it reads comments, a byte order mark, numbers out of a double's
        // range, and whatever either of them finds wrong.
        {"{\"a\":1} // comment", false},
        {"/* c */ [1]", false},
        {"\xEF\xBB\xBF[1]", false},
        {"[1e999]", false},
        {"[1e-999]", false},
        {"[01]", false},
        {"[1.]", false},
        {"[.5]", false},
        {"[-]", false},
        {"[1,]", false},
        {"[,1]", false},
        {"{\"a\":1,}", false},
        {"{\"a\" 1}", false},
        {"{1:2}", false},
        {"[1] x", false},
        {"", false},
        {"[tru]", false},
        {"[truex]", false},
        {"[\"\\x\"]", false},
        {"[\"\\u12\"]", false},
        {"[\"\\ud83d\"]", false},
        {"[\"\\ud83d\\u0041\"]", false},
        {"[\"\\ude00\"]", false},
        {"[\"tab\there\"]", false},
        {"[\"open", false},
        {"[\"\xC0\xAF\"]", false},
        {"[\"\xED\xA0\x80\"]", false},
        {"[\"\xF4\x90\x80\x80\"]", false},
        {"[\"\xE4\xB8\"]", false},
        {"[1", false},
        {"{\"a\":[}", false},
        {std::string(600, '[') + std::string(600, ']'), false},
        {std::string(400, '[') + std::string(400, ']'), true},
    };
    for (const JsonCase& c : cases) {
        testing::JsonEventLog quick;
        const bool read = ReadJsonEvents(c.text, quick);
        EXPECT_EQ(read, c.quick) << c.text;
        testing::JsonEventLog full;
        const bool nlohmann = testing::NlohmannEvents(c.text, full);
        if (read) {
            EXPECT_TRUE(nlohmann) << c.text;
            EXPECT_EQ(quick.events, full.events) << c.text;
        }
        // Told that the text is well-formed UTF-8, the reader reads such a text the same.
        if (platform::isValidUtf8(c.text)) {
            testing::JsonEventLog trusted;
            EXPECT_EQ(ReadJsonEvents(c.text, trusted, true), read) << c.text;
            EXPECT_EQ(trusted.events, quick.events) << c.text;
        }
    }
}

// The reader takes plain bytes eight at a time: whatever stands at any place of a long string
// (an escape, a quote, a control character, a character of two to four bytes or a broken one)
// is read as nlohmann reads it.
TEST(JsonEvents, WhatAStringHoldsIsReadWhereverItStands) {
    const JsonCase inserts[] = {
        {"\\n", true},      {"\\\"", true},         {"\\u4e2d", true},
        {"\xC3\xA9", true}, {"\xE4\xB8\xAD", true}, {"\xF0\x9F\x98\x80", true},
        {"\x7F", true},     {"\t", false},          {"\x01", false},
        {"\xC3", false},    {"\xFF", false},
    };
    for (const JsonCase& insert : inserts) {
        for (size_t at = 0; at <= 17; ++at) {
            std::string text = "abcdefghijklmnopqrstuvwx";
            text.insert(at, insert.text);
            text = "[\"" + text + "\", \"" + text + "\"]";
            testing::JsonEventLog quick;
            const bool read = ReadJsonEvents(text, quick);
            EXPECT_EQ(read, insert.quick) << text;
            if (platform::isValidUtf8(text)) {
                testing::JsonEventLog trusted;
                EXPECT_EQ(ReadJsonEvents(text, trusted, true), read) << text;
                EXPECT_EQ(trusted.events, quick.events) << text;
            }
            testing::JsonEventLog full;
            if (read) {
                EXPECT_TRUE(testing::NlohmannEvents(text, full)) << text;
                EXPECT_EQ(quick.events, full.events) << text;
            }
        }
    }
}

}  // namespace
}  // namespace tidewell::exporting

namespace tidewell::exporting {
namespace {

// What the JSON Lines writer makes of a text, byte for byte: each byte that needs it escaped,
// wherever it stands among the eight-byte words the writer skips through.
TEST(JsonText, EscapesEveryByteThatNeedsItWhereverItStands) {
    const auto reference = [](std::string_view text) {
        std::string out = "\"";
        for (const char c : text) {
            const auto b = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c == '\t') {
                out += "\\t";
            } else if (b < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[b >> 4];
                out += kHex[b & 15];
            } else {
                out += c;
            }
        }
        return out + "\"";
    };
    for (const std::string& filler : {std::string(20, 'a'), std::string(20, '\xE4'),
                                      std::string(20, '\x7F'), std::string(20, '!')}) {
        for (int byte = 0; byte < 256; ++byte) {
            for (size_t at = 0; at < filler.size(); ++at) {
                std::string text = filler;
                text[at] = static_cast<char>(byte);
                std::string out;
                detail::AppendJsonString(out, text);
                ASSERT_EQ(out, reference(text)) << byte << " at " << at;
            }
        }
    }
}

}  // namespace
}  // namespace tidewell::exporting

/*
 * Tests DecodeEntities and RemoveDuplicateLinesAndDecodeEntities. Fixed cases cover the named
 * table, numeric references and the malformed forms that must stay untouched. Seeded random texts
 * must give byte for byte what former::DecodeEntities, and former::DecodeEntities applied after
 * former::RemoveDuplicateLines, give. A counting event pump shows that decoding lets pending
 * events run. Results are local text, so expected characters written in UTF-8 go through local()
 * before comparing.
 */
#include "text/entities.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/event_pump.h"
#include "text/tests/former_cleanup.h"
#include "text/tests/generated_texts.h"

namespace tidewell::text {
namespace {

using platform::local;

// Each reference sits between "a" and "b", so a decoder that eats or shifts a neighbouring byte
// fails too; the message names the failing reference.
TEST(DecodeEntities, NamedReferencesGiveTheirCharacters) {
    struct Case {
        const char* reference;
        const char* character;  // UTF-8
    };
    // "&amp;" is listed last, as in the decoder's own table.
    const Case cases[] = {
        {"&ndash;", "–"},  {"&mdash;", "—"},  {"&ldquo;", "“"}, {"&rdquo;", "”"}, {"&nbsp;", " "},
        {"&lt;", "<"},     {"&gt;", ">"},     {"&quot;", "\""}, {"&times;", "×"}, {"&divide;", "÷"},
        {"&middot;", "·"}, {"&hellip;", "…"}, {"&lsquo;", "‘"}, {"&rsquo;", "’"}, {"&permil;", "‰"},
        {"&prime;", "′"},  {"&Prime;", "″"},  {"&larr;", "←"},  {"&uarr;", "↑"},  {"&rarr;", "→"},
        {"&darr;", "↓"},   {"&radic;", "√"},  {"&prop;", "∝"},  {"&infin;", "∞"}, {"&ang;", "∠"},
        {"&and;", "∧"},    {"&or;", "∨"},     {"&cap;", "∩"},   {"&cup;", "∪"},   {"&int;", "∫"},
        {"&there4;", "∴"}, {"&sim;", "～"},   {"&asymp;", "≈"}, {"&ne;", "≠"},    {"&equiv;", "≡"},
        {"&le;", "≤"},     {"&ge;", "≥"},     {"&oplus;", "⊕"}, {"&perp;", "⊥"},  {"&amp;", "&"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeEntities(std::string("a") + c.reference + "b"),
                  std::string("a").append(local(c.character)).append("b"))
            << c.reference;
    }
}

// The case names state the rule each text checks; the message prints the name of a failing case.
TEST(DecodeEntities, Cases) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // "&amp;lt;" gives "&lt;" because the "&" made by "&amp;" is not read again as a named
    // reference. "&amp;#65;" still gives "A" because numeric references are read after named ones.
    // "&#38;lt;" gives "&lt;" because the named pass has already run. Digits must be followed at
    // once by ";". Zero, surrogates and values from 0x110000 up stay as written. In "ampersand as
    // second byte" each "&" follows a lead byte, so it is part of a character and starts no
    // reference.
    const Case cases[] = {
        {"nothing to do", local("评论 a&b; c"), local("评论 a&b; c")},
        {"ampersand comes last", "&amp;lt;", "&lt;"},
        {"numeric after named", "&amp;#65;", "A"},
        {"named case respected", "&AMP; &Lt;", "&AMP; &Lt;"},
        {"unknown name", "&foo; &amp", "&foo; &amp"},
        {"several", local("&ldquo;好&rdquo;&hellip;&#20013;&#x6587;"), local("“好”…中文")},
        {"decimal", "&#65;&#066;", "AB"},
        {"hex", "&#x41;&#X42;&#x4a;", "ABJ"},
        {"chinese", "&#20013;", local("中")},
        {"beyond U+FFFF", "&#128512;&#x1F600;", local("😀😀")},
        {"no semicolon", "&#65 and more", "&#65 and more"},
        {"semicolon later stays", "&#65\r\nx;", "&#65\r\nx;"},
        {"no digits", "&#; &#x; &#abc; &#-5;", "&#; &#x; &#abc; &#-5;"},
        {"zero", "&#0;&#x0;", "&#0;&#x0;"},
        {"surrogate", "&#xD800;&#57343;", "&#xD800;&#57343;"},
        {"too large", "&#1114112;&#x110000;&#99999999999999999999;",
         "&#1114112;&#x110000;&#99999999999999999999;"},
        {"largest", "&#x10FFFF;", local("\U0010FFFF")},
        {"leading zeros", "&#0000065;", "A"},
        {"decoded text is not read again", "&#38;#65;", "&#65;"},
        {"named pass is over", "&#38;lt;", "&lt;"},
        {"ampersand as second byte", "\xB0&lt;\xB0&#65;", "\xB0&lt;\xB0&#65;"},
        {"after a two-byte character", local("中") + "&lt;&#65;", local("中") + "<A"},
        {"at the end", "x&", "x&"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeEntities(c.text), c.expected) << c.name;
    }
}

// The fixed seed makes the 3000 texts the same on every run. ASSERT stops at the first mismatch
// and prints the text that caused it.
TEST(DecodeEntities, GivesWhatTheFormerVersionGave) {
    generated::ReferenceTexts texts(20240612);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = texts.text();
        ASSERT_EQ(DecodeEntities(text), former::DecodeEntities(text))
            << "round " << round << ", text " << ::testing::PrintToString(text);
    }
}

TEST(DecodeEntities, GivesWhatTheFormerVersionGaveForManyCharacters) {
    // More different characters than a thread keeps converted, twice over.
    std::string text;
    for (int round = 0; round < 2; ++round) {
        // 5000 consecutive code points written as decimal references, and the same run repeated,
        // make one text.
        for (char32_t cp = 0x4E00; cp < 0x4E00 + 5000; ++cp) {
            text.append("&#").append(std::to_string(cp)).append(";");
        }
    }
    EXPECT_EQ(DecodeEntities(text), former::DecodeEntities(text));
}

// The input is built from repeated pool lines, so duplicates are certain. The expected value runs
// duplicate removal and then decoding as two separate calls.
TEST(RemoveDuplicateLinesAndDecodeEntities, GivesWhatTheFormerTwoCallsGave) {
    // Separators that keep references apart take the one-copy way, the others do not.
    const std::string separators[] = {"\r\n", "\r\n", "\n", " ", "|",       "\r\n\r\n",
                                      ";",    "&",    "#",  "a", "\xA1\xA1"};
    generated::ReferenceTexts references(20240613);
    std::mt19937 random(11);
    for (int round = 0; round < 1500; ++round) {
        const std::string& separator = separators[round % std::size(separators)];
        // Between one and eight distinct lines, so the chance of repeats is high.
        std::vector<std::string> pool(1 + random() % 8);
        for (std::string& line : pool) {
            line = references.text();
        }
        // One text in eight starts with a separator, which gives an empty first member.
        std::string text = random() % 8 == 0 ? separator : std::string();
        const size_t lines = random() % 16;
        for (size_t i = 0; i < lines; ++i) {
            text.append(pool[random() % pool.size()]).append(separator);
        }
        // Half the texts lose their trailing separator. The check on empty keeps resize from going
        // below zero.
        if (random() % 2 == 0 && !text.empty()) {
            text.resize(text.size() - separator.size());
        }
        ASSERT_EQ(RemoveDuplicateLinesAndDecodeEntities(text, separator),
                  former::DecodeEntities(former::RemoveDuplicateLines(text, separator)))
            << "round " << round << ", text " << ::testing::PrintToString(text) << ", separator "
            << ::testing::PrintToString(separator);
    }
}

// A default string_view has a null data pointer and size zero, and each call must return an empty
// string for it.
TEST(DecodeEntities, TakesViewsWithoutText) {
    EXPECT_EQ(DecodeEntities(std::string_view()), "");
    EXPECT_EQ(RemoveDuplicateLinesAndDecodeEntities(std::string_view(), "\r\n"), "");
    EXPECT_EQ(RemoveDuplicateLinesAndDecodeEntities(std::string_view(), ";"), "");
}

// ScopedEventPump counts each time pending events are pumped while it is in scope.
TEST(DecodeEntities, LetsPendingEventsRun) {
    int pumps = 0;
    platform::ScopedEventPump pump([&] { ++pumps; });
    DecodeEntities("&#65;");
    // Even a five-byte text must pump at least once.
    EXPECT_GE(pumps, 1);

    pumps = 0;
    std::string longText;
    while (longText.size() < 1024 * 1024) {
        longText += local("评论&amp;&#20013;内容 ");
    }
    DecodeEntities(longText);
    // A text of at least 1 MiB (1048576 bytes) needs at least 16 pumps, that is, on average one
    // pump per 65536 bytes or fewer.
    EXPECT_GE(pumps, 16);
}

}  // namespace
}  // namespace tidewell::text

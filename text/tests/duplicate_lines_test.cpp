/*
 * Tests RemoveDuplicateLines against fixed cases, against pairwise (a direct quadratic reading of
 * the rule) on random texts, against former::RemoveDuplicateLines on generated and long texts, and
 * checks that the event pump runs. Texts are printed in UTF-8 on failure so Chinese and stray
 * bytes stay readable.
 */
#include "text/duplicate_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/event_pump.h"
#include "text/split.h"
#include "text/tests/former_cleanup.h"
#include "text/tests/generated_texts.h"

namespace tidewell::text {
namespace {

using platform::local;

// The rule as stated: keep a member when no later member equals it, always keep the last.
std::string pairwise(std::string_view text, std::string_view separator) {
    const std::vector<std::string_view> members = SplitText(text, separator);
    // Fewer than two members returns the text unchanged, which is why "a\r\n" keeps its separator.
    if (members.size() < 2) {
        return std::string(text);
    }
    std::string out;
    bool first = true;
    // Each member is kept only when no later member equals it: "a||a|" splits into "a", "", "a";
    // the first "a" has a later twin, so "|a" remains.
    for (size_t i = 0; i < members.size(); ++i) {
        bool later = false;
        for (size_t j = i + 1; j < members.size() && !later; ++j) {
            later = members[i] == members[j];
        }
        if (!later) {
            if (!first) {
                out.append(separator);
            }
            out.append(members[i]);
            first = false;
        }
    }
    return out;
}

TEST(RemoveDuplicateLines, KeepsTheLastOfEqualLines) {
    struct Case {
        const char* name;
        std::string text;
        std::string separator;
        std::string expected;
    };
    // "separator as second byte" comes back unchanged only if the first '|' is read as the second
    // byte after 0xB0, giving the distinct members "\xB0|a" and "a".
    const Case cases[] = {
        {"last occurrence stays", "x\r\ny\r\nx\r\nz", "\r\n", "y\r\nx\r\nz"},
        {"no separator at the end", "a\r\nb\r\n", "\r\n", "a\r\nb"},
        {"single line keeps its separator", "a\r\n", "\r\n", "a\r\n"},
        {"single line", "a", "\r\n", "a"},
        {"empty", "", "\r\n", ""},
        {"empty separator", "a|a", "", "a|a"},
        {"empty members count", "a||a|", "|", "|a"},
        {"all equal", "q|q|q", "|", "q"},
        {"byte for byte", "A|a|A ", "|", "A|a|A "},
        {"separator as second byte", "\xB0|a|a", "|", "\xB0|a|a"},
        {"chinese", local("好\r\n坏\r\n好"), "\r\n", local("坏\r\n好")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RemoveDuplicateLines(c.text, c.separator), c.expected) << c.name;
    }
}

TEST(RemoveDuplicateLines, AgreesWithThePairwiseRule) {
    std::mt19937 random(7);
    // "\xB0\r" lets a first byte swallow the '\r' of a following "\r\n", so separators can vanish
    // into characters.
    const std::vector<std::string> pieces = {"a", "b", "\r\n", "\r", "\n", local("中"), "\xB0\r"};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 20);
        for (int i = 0; i < length; ++i) {
            text += pieces[random() % pieces.size()];
        }
        EXPECT_EQ(RemoveDuplicateLines(text, "\r\n"), pairwise(text, "\r\n"))
            << platform::utf8FromLocal(text);
    }
}

TEST(RemoveDuplicateLines, GivesWhatTheFormerVersionGave) {
    // "\r\n" appears three times to weight it; multi-byte, lone-byte and space separators cover
    // the other paths of the splitter.
    const std::string separators[] = {"\r\n", "\r\n",     "\r\n", "\n",       "|",
                                      "aa",   "\xA1\xA1", "\xB0", "\r\n\r\n", " "};
    generated::LineTexts texts(20240611);
    for (int round = 0; round < 4000; ++round) {
        const std::string& separator = separators[round % std::size(separators)];
        const std::string text = texts.text(separator);
        // ASSERT stops at the first disagreement and prints the round, text and separator for
        // reproduction.
        ASSERT_EQ(RemoveDuplicateLines(text, separator),
                  former::RemoveDuplicateLines(text, separator))
            << "round " << round << ", text " << ::testing::PrintToString(text) << ", separator "
            << ::testing::PrintToString(separator);
    }
}

TEST(RemoveDuplicateLines, GivesWhatTheFormerVersionGaveOnLongTexts) {
    // Many distinct lines of the same length that differ in one byte anywhere.
    std::mt19937 random(5);
    std::string text;
    for (int i = 0; i < 30000; ++i) {
        // Lines are 160, 168 or 176 bytes with one random letter set anywhere, so equal lengths
        // and long common prefixes are common among the 30000 lines.
        std::string line(static_cast<size_t>(20 + random() % 3) * 8, 'x');
        line[random() % line.size()] = static_cast<char>('a' + random() % 26);
        text += line;
        text += "\r\n";
    }
    EXPECT_EQ(RemoveDuplicateLines(text, "\r\n"), former::RemoveDuplicateLines(text, "\r\n"));
}

TEST(RemoveDuplicateLines, LetsPendingEventsRunOnLongTexts) {
    int pumps = 0;
    // pumps counts each call the pump handler receives while pump is in scope.
    platform::ScopedEventPump pump([&] { ++pumps; });
    std::string text;
    constexpr int kLines = 20000;
    for (int i = 0; i < kLines; ++i) {
        // i % 1000 makes 1000 distinct lines, each repeated 20 times, so exactly 1000 members
        // remain.
        text += "line " + std::to_string(i % 1000) + "\r\n";
    }
    const std::string result = RemoveDuplicateLines(text, "\r\n");
    EXPECT_EQ(SplitText(result, "\r\n").size(), 1000u);
    // At least 20000 / 1024 = 19 pumps are expected.
    EXPECT_GE(pumps, kLines / 1024);
}

}  // namespace
}  // namespace tidewell::text

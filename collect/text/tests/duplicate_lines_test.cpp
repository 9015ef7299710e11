/*
 * Checks RemoveDuplicateLines, which keeps only the last of equal members. The checks run against
 * fixed cases, a naive pairwise rule on random texts, and a hash-table reference on generated and
 * long texts. The reference splits with SplitText, records in an open-addressed table the latest
 * index of each distinct member, then rejoins the members that are their own latest. LineTexts
 * builds texts from a small pool of lines, so duplicates, empty members, lone CR/LF and lead bytes
 * before a separator come up often. A final test checks that long inputs call the event pump
 * periodically.
 */
#include "collect/text/duplicate_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "collect/text/split.h"
#include "collect/text/tests/random_local_text.h"
#include "platform/encoding.h"
#include "platform/event_pump.h"

namespace tidewell::text {
namespace {

using platform::local;

// The table-based version the program used before splitting and hashing in one walk; the
// current one must give the same bytes for every text and separator.
namespace reference {

// The event pump runs once per this many members in the table loops. SplitText is given the same
// count.
constexpr size_t kMembersPerPump = 1024;

// Empty text, an empty separator, and fewer than two members are all returned unchanged. With
// "a\r\n" this keeps the trailing separator, as the cases below expect.
std::string RemoveDuplicateLines(std::string_view text, std::string_view separator) {
    if (text.empty() || separator.empty()) {
        return std::string(text);
    }
    const std::vector<std::string_view> members = SplitText(text, separator, kMembersPerPump);
    if (members.size() < 2) {
        return std::string(text);
    }

    // A member stays where its last occurrence stands. Equal members share a slot of an open
    // table that holds the index of the latest one seen; each member remembers its slot.
    size_t slotCount = 16;
    // The smallest power of two, from 16 up, that is at least twice the member count. For 20
    // members this goes 16, 32, 64. The table stays at most half full, and masking with slotCount
    // - 1 stands in for a modulo.
    while (slotCount < members.size() * 2) {
        slotCount *= 2;
    }
    constexpr size_t kEmpty = SIZE_MAX;
    std::vector<size_t> latest(slotCount, kEmpty);
    std::vector<size_t> slotOf(members.size());
    const std::hash<std::string_view> hash;
    for (size_t i = 0; i < members.size(); ++i) {
        // Linear probing stops at an empty slot or at one whose latest member equals this one.
        // Equal members therefore share a slot, and each overwrites the index stored there.
        size_t slot = hash(members[i]) & (slotCount - 1);
        while (latest[slot] != kEmpty && members[latest[slot]] != members[i]) {
            slot = (slot + 1) & (slotCount - 1);
        }
        latest[slot] = i;
        slotOf[i] = slot;
        if ((i + 1) % kMembersPerPump == 0) {
            platform::pumpEvents();
        }
    }

    std::string out;
    out.reserve(text.size());
    bool first = true;
    for (size_t i = 0; i < members.size(); ++i) {
        // Member i is kept only when it is still the latest index in its slot. For "x|y|x|z" the x
        // slot ends at index 2, so index 0 is dropped and "y|x|z" remains.
        if (latest[slotOf[i]] == i) {
            if (!first) {
                out.append(separator);
            }
            out.append(members[i]);
            first = false;
        }
        if ((i + 1) % kMembersPerPump == 0) {
            platform::pumpEvents();
        }
    }
    return out;
}

}  // namespace reference

// The rule as stated: keep a member when no later member equals it, always keep the last.
std::string pairwise(std::string_view text, std::string_view separator) {
    const std::vector<std::string_view> members = SplitText(text, separator);
    if (members.size() < 2) {
        return std::string(text);
    }
    std::string out;
    bool first = true;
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
    // "\xB0\r" puts a lead byte right before CR, so that CR belongs to a two-byte character and
    // does not start a separator.
    const std::vector<std::string> pieces = {"a", "b", "\r\n", "\r", "\n", local("中"), "\xB0\r"};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 20);
        for (int i = 0; i < length; ++i) {
            text += pieces[random() % pieces.size()];
        }
        // On failure the text is printed as UTF-8 so the characters are readable.
        EXPECT_EQ(RemoveDuplicateLines(text, "\r\n"), pairwise(text, "\r\n"))
            << platform::utf8FromLocal(text);
    }
}

// Texts made to hit the corners of splitting and matching: lines drawn from a small pool so
// that duplicates stand near and far, empty lines, lone CR and LF, breaks at the very start and
// end, and first bytes of two-byte characters right before a CR, which then is no break.
class LineTexts {
  public:
    explicit LineTexts(uint32_t seed) : random_(seed) {}

    std::string randomLine() {
        static const std::vector<std::string> pieces = {
            "a",        "b",    "ab",     " ",         "\r",          "\n",
            "\r\n",     "\xB0", "\xB0\r", "\xA1\xA1",  "|",           "aa",
            "\xB0\xA1", "0",    "\t",     local("中"), local("评论"), local("网友"),
            "\x81\x30", "\xFF", "&amp;",  "\xB0\r\n"};
        std::string line;
        // The line has zero to five pieces, so empty lines occur. One piece in four is a random
        // run of local characters.
        const int length = static_cast<int>(pick(6));
        for (int i = 0; i < length; ++i) {
            if (pick(4) == 0) {
                line += generated::randomLocalRun(random_, 100);
            } else {
                line += pieces[pick(pieces.size())];
            }
        }
        return line;
    }

    std::string text(std::string_view separator) {
        std::vector<std::string> pool;
        // The pool holds 1 to 12 lines, so the lines drawn from it repeat both near and far apart.
        const size_t poolSize = 1 + pick(12);
        for (size_t i = 0; i < poolSize; ++i) {
            pool.push_back(randomLine());
        }
        std::string out;
        // One text in eight starts with a separator, which gives an empty first member.
        if (pick(8) == 0) {
            out += separator;
        }
        // One text in four has up to 399 lines; the rest have up to 11.
        const size_t lines = pick(4) == 0 ? pick(400) : pick(12);
        for (size_t i = 0; i < lines; ++i) {
            if (i > 0) {
                out += separator;
            }
            out += pool[pick(pool.size())];
        }
        // Case 0 ends the text with one separator and case 1 with two. The other cases end it with
        // none.
        switch (pick(4)) {
            case 0:
                out += separator;
                break;
            case 1:
                out += separator;
                out += separator;
                break;
            default:
                break;
        }
        return out;
    }

  private:
    // Every call passes a nonzero n, so the modulo is always defined.
    size_t pick(size_t n) { return static_cast<size_t>(random_() % n); }

    std::mt19937 random_;
};

TEST(RemoveDuplicateLines, GivesWhatTheTableVersionGave) {
    // "\r\n" is listed three times so it comes up most often. The other separators include a
    // two-byte character, a lone lead byte and a doubled CR LF.
    const std::string separators[] = {"\r\n", "\r\n",     "\r\n", "\n",       "|",
                                      "aa",   "\xA1\xA1", "\xB0", "\r\n\r\n", " "};
    LineTexts texts(20240611);
    for (int round = 0; round < 4000; ++round) {
        // The rounds cycle through the separators in order, so each is used about equally.
        const std::string& separator = separators[round % std::size(separators)];
        const std::string text = texts.text(separator);
        ASSERT_EQ(RemoveDuplicateLines(text, separator),
                  reference::RemoveDuplicateLines(text, separator))
            << "round " << round << ", text " << ::testing::PrintToString(text) << ", separator "
            << ::testing::PrintToString(separator);
    }
}

TEST(RemoveDuplicateLines, GivesWhatTheTableVersionGaveOnLongTexts) {
    // Many distinct lines of the same length that differ in one byte anywhere.
    std::mt19937 random(5);
    std::string text;
    for (int i = 0; i < 30000; ++i) {
        // Lines are 160, 168 or 176 bytes long, with one byte changed at a random place. This
        // gives many distinct lines whose hashes must still keep them apart.
        std::string line(static_cast<size_t>(20 + random() % 3) * 8, 'x');
        line[random() % line.size()] = static_cast<char>('a' + random() % 26);
        text += line;
        text += "\r\n";
    }
    EXPECT_EQ(RemoveDuplicateLines(text, "\r\n"), reference::RemoveDuplicateLines(text, "\r\n"));
}

TEST(RemoveDuplicateLines, LetsPendingEventsRunOnLongTexts) {
    int pumps = 0;
    platform::ScopedEventPump pump([&] { ++pumps; });
    std::string text;
    constexpr int kLines = 20000;
    for (int i = 0; i < kLines; ++i) {
        text += "line " + std::to_string(i % 1000) + "\r\n";
    }
    const std::string result = RemoveDuplicateLines(text, "\r\n");
    EXPECT_EQ(SplitText(result, "\r\n").size(), 1000u);
    // 20000 members with one pump per 1024 give at least 19 calls.
    EXPECT_GE(pumps, kLines / 1024);
}

}  // namespace
}  // namespace tidewell::text

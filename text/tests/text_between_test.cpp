/*
 * Checks the public search and cut functions against a byte-by-byte reference kept beside them,
 * first on random text from TextMaker and then on fixed cases. The reference search picks the
 * needle's rarest byte as an anchor, scans for it with memchr, and accepts a byte match only when
 * startsCharacter shows it begins a character. The reference cut turns apostrophe pairs into
 * double quotes, frames the text with head and tail sentinels for empty markers, and retries
 * without double quotes. The random tests compare every result and every running position step by
 * step.
 */
#include "text/text_between.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "text/detail/characters.h"

namespace tidewell::text {
namespace {

using platform::local;
// The not-found result that the expected values below use.
constexpr size_t npos = std::string_view::npos;

// GBK bytes: 中 D6D0, 文 CEC4, so "中文" holds the pair D0 CE across its two characters.
// B0 5B is one character whose second byte is "["; 81 61 one whose second byte is "a".
const std::string kZhongWen = "\xD6\xD0\xCE\xC4";

// The search and cut as they were written first, byte by byte, kept to hold the faster ones to
// the same answers.
namespace reference {

bool isLead(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Counts the run of bytes of 0x80 or more just before i, going back no further than knownStart.
// Each such byte opens a two-byte character, so an even count means i begins one. For B0 B0 x, i=2
// has two such bytes before it and starts a character; i=1 has one and does not. Precondition:
// knownStart is itself a character start and is not past i.
bool startsCharacter(std::string_view text, size_t i, size_t knownStart) {
    size_t j = i;
    while (j > knownStart && isLead(text[j - 1])) {
        --j;
    }
    return (i - j) % 2 == 0;
}

// A lower score is a rarer byte, and the search anchors on the lowest. With case ignored, a letter
// gets -1 because it would need scans for both of its forms.
int commonness(char c, bool ignoreCase) {
    if (isLetter(c)) {
        if (ignoreCase) {
            return -1;
        }
        return c >= 'a' ? 4 : 3;
    }
    switch (c) {
        case ' ':
            return 6;
        case '"':
            return 5;
        case ',':
        case '\r':
        case '\n':
            return 4;
        default:
            break;
    }
    if ((c >= '0' && c <= '9') || isLead(c)) {
        return 2;
    }
    return 1;
}

// The caller must ensure at + needle.size() fits in hay. With case ignored, a needle lead byte and
// the byte after it must match exactly, so B0 41 never matches B0 61. Only single ASCII bytes are
// folded.
bool matchesAt(std::string_view hay, size_t at, std::string_view needle, bool ignoreCase) {
    if (!ignoreCase) {
        return std::memcmp(hay.data() + at, needle.data(), needle.size()) == 0;
    }
    const size_t m = needle.size();
    for (size_t k = 0; k < m;) {
        const char a = hay[at + k];
        const char b = needle[k];
        if (isLead(b)) {
            if (a != b || (k + 1 < m && hay[at + k + 1] != needle[k + 1])) {
                return false;
            }
            k += 2;
            continue;
        }
        if (fold(a) != fold(b)) {
            return false;
        }
        ++k;
    }
    return true;
}

// last is inclusive, so memchr looks at last - from + 1 bytes.
size_t scanByte(std::string_view hay, char c, size_t from, size_t last) {
    if (from > last) {
        return npos;
    }
    const void* p = std::memchr(hay.data() + from, c, last - from + 1);
    return p ? static_cast<size_t>(static_cast<const char*>(p) - hay.data()) : npos;
}

// Returns npos for an empty needle, for from past the end, and for a needle that no longer fits
// after from. Otherwise it returns the first match at or after from that begins a character.
size_t findText(std::string_view hay, std::string_view needle, size_t from, bool ignoreCase,
                size_t knownStart) {
    const size_t n = hay.size();
    const size_t m = needle.size();
    if (m == 0 || from > n || m > n - from) {
        return npos;
    }
    const size_t last = n - m;
    // A known start beyond from would leave bytes unchecked in the look-back, so it is replaced by
    // 0.
    size_t known = knownStart <= from ? knownStart : 0;
    auto accept = [&](size_t s) {
        if (!matchesAt(hay, s, needle, ignoreCase)) {
            return false;
        }
        const bool starts = startsCharacter(hay, s, known);
        // If s is not a start, then s-1 and s form one character, so s+1 is a start. Either way,
        // later look-backs stop here.
        known = starts ? s : s + 1;
        return starts;
    };
    size_t anchor = npos;
    int best = INT_MAX;
    for (size_t k = 0; k < m; ++k) {
        const int score = commonness(needle[k], ignoreCase);
        if (score >= 0 && score < best) {
            best = score;
            anchor = k;
        }
    }
    // Scanning for the anchor byte only within [s + anchor, last + anchor] keeps every candidate s
    // at or below last. After a rejected candidate, ++s resumes just past it.
    if (anchor != npos) {
        const char a = needle[anchor];
        for (size_t s = from; s <= last; ++s) {
            const size_t hit = scanByte(hay, a, s + anchor, last + anchor);
            if (hit == npos) {
                return npos;
            }
            s = hit - anchor;
            if (accept(s)) {
                return s;
            }
        }
        return npos;
    }
    // This path is reached only when every needle byte is a letter and case is ignored. Taking the
    // smaller of the two next hits visits the candidates for both forms in text order.
    const char lower = fold(needle[0]);
    const char upper = static_cast<char>(lower - 32);
    size_t nextLower = scanByte(hay, lower, from, last);
    size_t nextUpper = scanByte(hay, upper, from, last);
    while (true) {
        const size_t s = std::min(nextLower, nextUpper);
        if (s == npos) {
            return npos;
        }
        if (accept(s)) {
            return s;
        }
        if (s == nextLower) {
            nextLower = scanByte(hay, lower, s + 1, last);
        } else {
            nextUpper = scanByte(hay, upper, s + 1, last);
        }
    }
}

// Pairs are taken left to right without overlap, so "'''" gives a quote followed by a single
// apostrophe.
std::string quoteMarks(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
            out.push_back('"');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string withoutDoubleQuotes(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != '"') {
            out.push_back(c);
        }
    }
    return out;
}

struct Span {
    size_t start;
    size_t end;
    size_t next;
};

// An empty left marker stands at offset 0 whatever from is, as long as from is inside the text. An
// empty right marker stands at offset 0 too, so its span ends before it starts.
std::optional<Span> attempt(std::string_view hay, std::string_view left, std::string_view right,
                            size_t from) {
    const size_t n = hay.size();
    size_t leftAt = 0;
    if (left.empty()) {
        if (from >= n) {
            return std::nullopt;
        }
    } else {
        leftAt = findText(hay, left, from, true, 0);
        if (leftAt == npos) {
            return std::nullopt;
        }
    }
    const size_t start = leftAt + left.size();
    size_t rightAt = 0;
    if (right.empty()) {
        if (start >= n) {
            return std::nullopt;
        }
    } else {
        // leftAt is a match that findText accepted, so it is a character start. Passing it as the
        // known start shortens the look-back of the right search.
        rightAt = findText(hay, right, start, true, leftAt);
        if (rightAt == npos) {
            return std::nullopt;
        }
    }
    return Span{start, rightAt, rightAt + right.size()};
}

// position is 1-based. A value of 1 or less searches from offset 0; on success it becomes next +
// 1, capped at INT_MAX. For "a[b]c", the "[" is at 1 and the "]" at 3, next is 4, and position
// becomes 5. It is left unchanged when no span is found.
std::string textBetween(std::string_view text, std::string_view leftMarker,
                        std::string_view rightMarker, int* position) {
    const std::string head = local("#Brenvik头#");
    const std::string tail = local("#Brenvik尾#");
    const std::string left = leftMarker.empty() ? head : quoteMarks(leftMarker);
    const std::string right = rightMarker.empty() ? tail : quoteMarks(rightMarker);
    const std::string bareLeft = withoutDoubleQuotes(left);
    const std::string bareRight = withoutDoubleQuotes(right);
    std::string hay;
    size_t offset = 0;
    if (leftMarker.empty()) {
        hay = head;
        offset = head.size();
    }
    hay.append(text);
    if (rightMarker.empty()) {
        hay.append(tail);
    }
    const int remembered = position ? *position : 0;
    const size_t from = remembered > 1 ? static_cast<size_t>(remembered) - 1 : 0;
    std::optional<Span> span = attempt(hay, left, right, from);
    // The second try happens only when dropping the double quotes changed a marker.
    if (!span && (bareLeft != left || bareRight != right)) {
        span = attempt(hay, bareLeft, bareRight, from);
    }
    if (!span) {
        return {};
    }
    if (position) {
        *position = static_cast<int>(std::min<size_t>(span->next + 1, INT_MAX));
    }
    // position has already moved when a span is rejected here. For "x[abc" with right marker "''",
    // the bare right marker is empty, so rightAt is 0, end 0 <= start 2, the cut is empty and
    // position becomes 1. The same check rejects touching markers and spans that reach into a
    // sentinel.
    if (span->end <= span->start || span->start < offset || span->end > offset + text.size()) {
        return {};
    }
    return std::string(text.substr(span->start - offset, span->end - span->start));
}

}  // namespace reference

// Random local text built from the pieces that make searches go wrong: two-byte characters
// whose second byte is ASCII, lone first bytes, NULs, quotes, braces and markers in mixed case.
class TextMaker {
  public:
    // A fixed seed makes each test's random texts the same on every run.
    explicit TextMaker(unsigned seed) : random_(seed) {}

    // The guard keeps the modulo from dividing by zero; otherwise the result is in [0, n).
    size_t below(size_t n) { return n == 0 ? 0 : random_() % n; }

    std::string piece() {
        // The explicit '\0' is one of the choices, and sizeof - 1 leaves out only the literal's
        // own terminator.
        static const char kAscii[] = "aAbBiIpPsStTwW_=&\"{}[]:, '\0\x09";
        static const std::vector<std::string> kMarkers = {"\"ip\": \"",
                                                          "\"IP\": \"",
                                                          "\"status\": \"",
                                                          "{\"Status\": \"",
                                                          "wb_screen_name=",
                                                          "WB_Screen_Name=",
                                                          "''",
                                                          "[",
                                                          "]",
                                                          "ip: ",
                                                          "{status: ",
                                                          "\r\n"};
        // The six cases weight the pieces: an ASCII byte 1/6, a two-byte character 2/6, a lone
        // high byte 1/6, a marker 1/6 and a run of quotes 1/6.
        switch (below(6)) {
            case 0:
                return std::string(1, kAscii[below(sizeof kAscii - 1)]);
            case 1:
            case 2: {
                // A two-byte character; about a third have an ASCII second byte.
                std::string c(1, static_cast<char>(0x81 + below(0x7E)));
                c.push_back(
                    static_cast<char>(below(3) == 0 ? 0x40 + below(0x3F) : 0x80 + below(0x7F)));
                return c;
            }
            case 3:
                // A lone byte in 0x80..0xFF pairs with whatever piece follows it, which shifts the
                // character boundaries after it.
                return std::string(1, static_cast<char>(0x80 + below(0x80)));
            case 4:
                return kMarkers[below(kMarkers.size())];
            default:
                return std::string(1 + below(3), '"');
        }
    }

    std::string text(size_t pieces) {
        std::string out;
        for (size_t i = 0; i < pieces; ++i) {
            out += piece();
        }
        return out;
    }

    // A marker: a short run of pieces, sometimes with "''" or empty.
    std::string marker() {
        switch (below(5)) {
            case 0:
                return "";
            case 1:
                return "''" + text(1 + below(2));
            case 2:
                return text(1) + "''";
            default:
                return text(1 + below(3));
        }
    }

  private:
    std::mt19937 random_;
};

// 0-based offsets where a character starts, walking from the start of the text.
std::vector<size_t> characterStarts(std::string_view text) {
    std::vector<size_t> starts;
    // Steps two bytes after any byte of 0x80 or more, even a final lone one, so a trailing lead
    // byte is still listed as a start.
    for (size_t i = 0; i < text.size(); i += reference::isLead(text[i]) ? 2 : 1) {
        starts.push_back(i);
    }
    return starts;
}

// A quarter of the needles are cut from hay itself so that matches occur, often in the middle of a
// character. from runs up to two past the end to cover the from-beyond-text case.
TEST(FindText, AgreesWithTheByteByByteSearch) {
    TextMaker maker(20240501);
    for (int round = 0; round < 3000; ++round) {
        const std::string hay = maker.text(maker.below(60));
        const std::string needle = maker.below(4) == 0
                                       ? hay.substr(maker.below(hay.size() + 1), 1 + maker.below(4))
                                       : maker.text(1 + maker.below(2));
        const size_t from = maker.below(hay.size() + 3);
        const bool ignoreCase = maker.below(2) == 0;
        ASSERT_EQ(FindText(hay, needle, from, ignoreCase),
                  reference::findText(hay, needle, from, ignoreCase, 0))
            << round;
        // With a known character start at or before from, as the walks through a text give it.
        const std::vector<size_t> starts = characterStarts(hay);
        // Only starts at or before from are valid known starts; upTo marks the first one past
        // from.
        const auto upTo = std::upper_bound(starts.begin(), starts.end(), from);
        const size_t known =
            upTo == starts.begin() ? 0 : starts[maker.below(upTo - starts.begin())];
        ASSERT_EQ(detail::findText(hay, needle, from, ignoreCase, known),
                  reference::findText(hay, needle, from, ignoreCase, known))
            << round;
    }
}

// Texts are mostly high bytes, which makes long look-back runs. The known-start form is compared
// with the reference, and the two-argument form with the walk from the text's start.
TEST(StartsCharacter, AgreesWithTheWalkFromTheStart) {
    TextMaker maker(7);
    for (int round = 0; round < 500; ++round) {
        // Long runs of first bytes with a few ASCII bytes among them.
        std::string text;
        const size_t length = maker.below(80);
        for (size_t i = 0; i < length; ++i) {
            text.push_back(maker.below(10) == 0 ? 'x'
                                                : static_cast<char>(0x80 + maker.below(0x80)));
        }
        const std::vector<size_t> starts = characterStarts(text);
        for (size_t i = 0; i <= text.size(); ++i) {
            const bool expected =
                i == text.size() || std::binary_search(starts.begin(), starts.end(), i);
            // A random start is compared only when it is not past i, since startsCharacter needs
            // that.
            const size_t known = starts.empty() ? 0 : starts[maker.below(starts.size())];
            if (known <= i) {
                ASSERT_EQ(detail::startsCharacter(text, i, known),
                          reference::startsCharacter(text, i, known))
                    << round << " " << i;
            }
            if (i < text.size()) {
                ASSERT_EQ(detail::startsCharacter(text, i), expected) << round << " " << i;
            }
        }
    }
}

// The starting position in -2..2 covers the values that count as 1. Each of up to eight steps
// feeds the returned position into the next cut, and each step also checks the form without a
// position.
TEST(TextBetween, AgreesWithTheFirstCutOnRandomText) {
    TextMaker maker(1234);
    for (int round = 0; round < 2000; ++round) {
        const std::string text = maker.text(maker.below(50));
        const std::string left = maker.marker();
        const std::string right = maker.marker();
        const MarkerPair pair(left, right);
        // A walk with a running position, as the collector cuts records out of a reply.
        int position = static_cast<int>(maker.below(5)) - 2;
        int expectedPosition = position;
        for (int step = 0; step < 8; ++step) {
            const std::string expected =
                reference::textBetween(text, left, right, &expectedPosition);
            ASSERT_EQ(std::string(pair.Cut(text, &position)), expected) << round;
            ASSERT_EQ(position, expectedPosition) << round;
            ASSERT_EQ(TextBetween(text, left, right),
                      reference::textBetween(text, left, right, nullptr))
                << round;
            // An empty cut ends the walk, even though position may still have moved.
            if (expected.empty()) {
                break;
            }
        }
    }
}

TEST(FindText, FindsOnlyAtCharacterStarts) {
    struct Case {
        const char* name;
        std::string hay;
        std::string needle;
        size_t from;
        bool ignoreCase;
        size_t expected;
    };
    // In "long run", the x follows 1001 lead bytes, so it is a second byte and the search finds
    // nothing; after an even 1000 it is found at 1000.
    const Case cases[] = {
        {"plain", "abcabc", "ca", 0, false, 2},
        {"from", "abcabc", "abc", 1, false, 3},
        {"from at end", "abc", "c", 3, false, npos},
        {"from beyond", "abc", "a", 9, false, npos},
        {"empty needle", "abc", "", 0, false, npos},
        {"needle longer", "ab", "abc", 0, false, npos},
        {"case respected", "xABC", "abc", 0, false, npos},
        {"case ignored", "xABC", "abc", 0, true, 1},
        {"case ignored, mixed needle", "x\"TITLE\": ", "\"title\": ", 0, true, 1},
        {"pair across two characters", kZhongWen, "\xD0\xCE", 0, false, npos},
        {"pair across two characters, then real", kZhongWen + "\xD0\xCE", "\xD0\xCE", 0, false, 4},
        {"from inside a character", kZhongWen, "\xD0\xCE", 1, false, npos},
        {"from inside a character, ignoring case", kZhongWen, "\xD0\xCE", 1, true, npos},
        {"second byte is the needle", "\xB0[b]", "[", 0, false, npos},
        {"second byte, then real", "\xB0[b][", "[", 0, false, 4},
        {"letter second byte, case ignored", "\x81\x61xa", "A", 0, true, 3},
        {"letter second byte, case kept", "\x81\x61xa", "a", 0, false, 3},
        {"second bytes never fold", "\xB0\x61", "\xB0\x41", 0, true, npos},
        {"two-byte needle", "a" + kZhongWen, kZhongWen.substr(2), 0, true, 3},
        {"long run of two-byte characters", std::string(1000, '\xB0') + "\xB0x", "x", 0, false,
         npos},
        {"long even run of two-byte characters", std::string(1000, '\xB0') + "x", "x", 0, false,
         1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindText(c.hay, c.needle, c.from, c.ignoreCase), c.expected) << c.name;
    }
}

TEST(QuoteMarks, TurnsApostrophePairsIntoDoubleQuotes) {
    EXPECT_EQ(QuoteMarks("''title'': ''"), "\"title\": \"");
    // The first two apostrophes become a quote, and the third stays as it is.
    EXPECT_EQ(QuoteMarks("'''"), "\"'");
    EXPECT_EQ(QuoteMarks("''''"), "\"\"");
    EXPECT_EQ(QuoteMarks("a'b"), "a'b");
    EXPECT_EQ(QuoteMarks(""), "");
}

// In "{1}{22}{}{3}", the touching "{}" at 7 and 8 gives an empty value but next 9 and position 10.
// The "{3}" then ends at 11 and gives 13. A position of 50 searches from 49, past the end, so it
// is left as it is.
TEST(TextBetween, WalksWithPosition) {
    int position = 0;
    EXPECT_EQ(TextBetween("a[b]c", "[", "]", &position), "b");
    EXPECT_EQ(position, 5);
    EXPECT_EQ(TextBetween("a[b]c", "[", "]", &position), "");
    EXPECT_EQ(position, 5);

    position = 0;
    const std::string records = "{1}{22}{}{3}";
    EXPECT_EQ(TextBetween(records, "{", "}", &position), "1");
    EXPECT_EQ(TextBetween(records, "{", "}", &position), "22");
    EXPECT_EQ(TextBetween(records, "{", "}", &position), "");  // touching markers
    EXPECT_EQ(position, 10);
    EXPECT_EQ(TextBetween(records, "{", "}", &position), "3");
    EXPECT_EQ(position, 13);

    // Any value of 1 or less searches from offset 0.
    position = -7;  // counts as 1
    EXPECT_EQ(TextBetween("[x]", "[", "]", &position), "x");
    position = 50;
    EXPECT_EQ(TextBetween("[x]", "[", "]", &position), "");
    EXPECT_EQ(position, 50);
}

// "quoted form first" finds only the second record with the quoted marker. "unquoted form second"
// falls back to the marker without quotes and gets the first record. "quotes only: empty right"
// leaves an empty right marker at offset 0, so the cut is empty.
TEST(TextBetween, Cases) {
    struct Case {
        const char* name;
        std::string text;
        std::string left;
        std::string right;
        std::string expected;
    };
    const Case cases[] = {
        {"missing left", "abc]", "[", "]", ""},
        {"missing right", "[abc", "[", "]", ""},
        {"right searched after left", "]a[b]", "[", "]", "b"},
        {"empty left is the start", "abc]d", "", "]", "abc"},
        {"empty right is the end", "a[bcd", "[", "", "bcd"},
        {"both empty is everything", "abc", "", "", "abc"},
        {"case ignored", "{\"Status\": \"1\"}", "{''status'': ''", "}", "1\""},
        {"quoted form first", "{status: a} {\"status\": \"b}", "{''status'': ''", "}", "b"},
        {"unquoted form second", "{status: a} {status: b}", "{''status'': ''", "}", "a"},
        {"quotes only: empty left", "abc]", "''", "]", "abc"},
        {"quotes only: empty right", "[abc", "[", "''", ""},
        {"markers across characters", kZhongWen + "x" + kZhongWen, "\xD0\xCE", "\xD0\xCE", ""},
        {"marker as second byte", "\xB0[no]x[yes]", "[", "]", "yes"},
        {"right marker as second byte", "[a\xB0]b]", "[", "]", "a\xB0]b"},
        {"quoted chinese marker falls back", local("标题：新闻。"), local("：''"), local("。"),
         local("新闻")},
        {"chinese markers found", local("标题：新闻。"), local("："), local("。"), local("新闻")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextBetween(c.text, c.left, c.right), c.expected) << c.name;
    }
}

TEST(TextBetween, PositionsCountTheStartMarker) {
    // The start of the text stands as "#Brenvik头#" in front of it (11 bytes).
    int position = 0;
    // hay is the 11-byte head sentinel followed by "ab]cd]"; the "]" is at 13, so next is 14 and
    // position is 15.
    EXPECT_EQ(TextBetween("ab]cd]", "", "]", &position), "ab");
    EXPECT_EQ(position, 15);
    position = 0;
    // The tail sentinel starts at 3, right after "ab", so next is 3 plus its length.
    EXPECT_EQ(TextBetween("[ab", "[", "", &position), "ab");
    EXPECT_EQ(position, 4 + static_cast<int>(local("#Brenvik尾#").size()));
}

TEST(TextBetween, QuoteOnlyRightMarkerStillMovesPosition) {
    int position = 2;
    EXPECT_EQ(TextBetween("x[abc", "[", "''", &position), "");
    EXPECT_EQ(position, 1);
}

TEST(MarkerPair, CutsLikeTextBetween) {
    // "''" becomes a double quote, so the value runs up to the quote after the address. The left
    // marker matches "IP" with case ignored.
    const MarkerPair pair("''ip'': ''", "''");
    const std::string record = "\"status\": \"1\", \"IP\": \"1.2.3.4\"";
    EXPECT_EQ(pair.Cut(record), "1.2.3.4");
    EXPECT_EQ(pair.Cut("no ip here"), "");
    // Both sentinels frame the text, so the cut is all of it.
    const MarkerPair whole("", "");
    EXPECT_EQ(whole.Cut("all of it"), "all of it");
}

}  // namespace
}  // namespace tidewell::text

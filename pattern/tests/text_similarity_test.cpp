#include "pattern/text_similarity.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pattern/pattern_matcher.h"
#include "platform/encoding.h"

namespace tidewell::pattern {
namespace {

using platform::local;

struct CompareCase {
    std::string first;
    std::string second;
    int expected;
};

TEST(TextSimilarity, Compare) {
    const CompareCase cases[] = {
        {local("今天下雨。明天晴"), local("今天下雨。明天晴"), 100},
        {local("今天下雨。明天晴"), local("明天晴，今天下雨"), 100},
        {local("甲。乙"), local("甲"), 75},
        {local("甲"), local("甲。乙"), 75},
        {"ABC", "abc", 0},
        {"", "", 100},
        {"", "x", 0},
        {"x", "", 0},
        // The only piece of the first is "x": empty pieces count in neither text.
        {"<p>x</p>", "y", 0},
        {"<p>x</p>", "x", 100},
        // Truncated, not rounded: (33.3 + 100) / 2.
        {local("甲。乙。丙"), local("甲"), 66},
        // The ASCII full stop does not cut; the eight other marks and CR LF do.
        {"a.b", "b.a", 0},
        {local("a,b;c!d?e。f，g！h；i\r\nj"), "j;i;h;g;f;e;d;c;b;a", 100},
        {"a\nb", "b\na", 0},
        // A tag is the shortest run between "<" and ">", across lines too.
        {"x<a\r\nhref='#'>y<br>z", "z,y,x", 100},
        // The mark itself cuts as well.
        {local("aㄓb"), "b,a", 100},
        // A piece found only from the second byte of a character does not count; the search
        // goes on to a later place where it begins on a character.
        {local("啊"), "\xb0\xb0\xa1\xb0", 0},
        {local("啊"), "\xb0\xb0\xa1\xb0\xb0\xa1", 50},
        {local("啊啊"), "\xb0\xb0\xa1\xb0\xa1\xb0\xa1\xa1", 0},
        {local("啊啊"), "\xb0\xb0\xa1\xb0\xa1\xb0\xa1\xa1\xb0\xa1\xb0\xa1", 50},
        {local("一二三四五六"), local("一二三四五"), 50},
        // Repeated pieces count each time.
        {local("甲。甲。乙"), local("甲"), 83},
        // Bytes that are no character: a page of comments holding them is like itself.
        {local("甲说：") + "\x80\xff\x81 " + local("好。乙\r\n"),
         local("甲说：") + "\x80\xff\x81 " + local("好。乙\r\n"), 100},
        {"a\x80,b\xc8", "b\xc8,a\x80", 100},
        // A piece the other text is too short to hold, and one no run of which is there: the
        // rating can still reach the bound.
        {local("我们小区也有这种情况，甲"), local("甲"), 75},
        {local("我们小区也有这种情况，甲"), local("甲。我们小区也有。这种情况"), 75},
    };
    TextSimilarity similarity;
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(platform::utf8FromLocal(c.first) + " | " + platform::utf8FromLocal(c.second));
        EXPECT_EQ(similarity.Compare(c.first, c.second), c.expected);
        EXPECT_TRUE(similarity.MoreAlikeThan(c.first, c.second, c.expected - 1));
        EXPECT_FALSE(similarity.MoreAlikeThan(c.first, c.second, c.expected));
    }
}

TEST(TextSimilarity, CreateRegExpAfterConstructionKeepsItReady) {
    TextSimilarity similarity;
    EXPECT_TRUE(similarity.CreateRegExp());
    EXPECT_EQ(similarity.Compare(local("甲。乙"), local("甲")), 75);
    TextSimilarity copy = similarity;
    EXPECT_EQ(copy.Compare(local("甲。乙"), local("乙")), 75);
}

TEST(TextSimilarity, PagesOfComments) {
    std::string page;
    for (int i = 0; i < 100; ++i) {
        page += local("第") + std::to_string(i) + local("条评论，说得好！<br>") + "\r\n";
    }
    std::string shifted = page.substr(page.size() / 10) + local("新来的评论。") + "\r\n";
    TextSimilarity similarity;
    EXPECT_EQ(similarity.Compare(page, page), 100);
    const int s = similarity.Compare(shifted, page);
    EXPECT_GT(s, 90);
    EXPECT_LT(s, 100);
    EXPECT_TRUE(similarity.MoreAlikeThan(shifted, page, s - 1));
    EXPECT_FALSE(similarity.MoreAlikeThan(shifted, page, s));
    // The empty pieces between "！" and the tag and the line end count for neither page.
    const std::string other = local("新的一页");
    EXPECT_EQ(similarity.Compare(other, page), 0);
    EXPECT_TRUE(similarity.MoreAlikeThan(other, page, -1));
    EXPECT_FALSE(similarity.MoreAlikeThan(other, page, 0));
}

// Comment pages as the collection run shows them: one comment a line.
std::string commentPage(int first, int count, int shouts) {
    std::string page;
    for (int i = 0; i < count; ++i) {
        std::string comment = local("第") + std::to_string(first + i) + local("条评论");
        if (i < shouts) {
            comment.clear();
            for (int k = 0; k < 200; ++k) {
                comment += local("！");
            }
        }
        page += comment + "\r\n";
    }
    return page;
}

TEST(TextSimilarity, TextsOfSeparatorsAlone) {
    const std::string shouts = local("！！！");
    const CompareCase cases[] = {
        // Different comments with six runs of 200 "！" on each page: the runs cut a page into
        // some 1200 empty pieces, which must not make the pages alike.
        {commentPage(100, 100, 6), commentPage(0, 100, 6), 0},
        {commentPage(0, 100, 6), commentPage(0, 100, 6), 100},
        {commentPage(0, 100, 6), commentPage(0, 100, 0), 97},
        {local("甲。。。。。。。。。乙"), local("甲"), 75},
        {local("甲！！！乙"), local("乙，，甲"), 100},
        // Neither text has a piece: alike only when equal.
        {shouts, shouts, 100},
        {shouts, local("！！"), 0},
        {"<p></p>", "<br>", 0},
        {"<br>\r\n", "<br>\r\n", 100},
        {"\r\n", "", 0},
        // Exactly one has none.
        {shouts, local("甲"), 0},
        {local("甲"), shouts, 0},
        {local("甲！"), shouts, 0},
    };
    TextSimilarity similarity;
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(platform::utf8FromLocal(c.first.substr(0, 60)) + " | " +
                     platform::utf8FromLocal(c.second.substr(0, 60)));
        EXPECT_EQ(similarity.Compare(c.first, c.second), c.expected);
        for (int percent : {0, 50, 90, 99}) {
            EXPECT_EQ(similarity.MoreAlikeThan(c.first, c.second, percent), c.expected > percent)
                << percent;
        }
    }
}

// The rating as written out: cut through the separator pattern, split at the mark, drop the
// empty pieces, look each piece up at every character start of the other text.
class ReferenceRating {
  public:
    ReferenceRating() {
        matcher_.CreateRegExp();
        matcher_.SetPattern(local("<[\\s\\S]+?>|[。，！\\?!,;；]|\\r\\n"));
    }

    int Compare(const std::string& first, const std::string& second) {
        if (first.empty() || second.empty()) {
            return first.empty() && second.empty() ? 100 : 0;
        }
        const std::vector<std::string> a = pieces(first);
        const std::vector<std::string> b = pieces(second);
        const auto na = static_cast<long long>(a.size());
        const auto nb = static_cast<long long>(b.size());
        if (na == 0 || nb == 0) {
            return na == nb && first == second ? 100 : 0;
        }
        // Pieces are looked up in the other text as the pattern sees it.
        const long long foundA = found(a, seen(second));
        const long long foundB = found(b, seen(first));
        return static_cast<int>((foundA * nb + foundB * na) * 100 / (2 * na * nb));
    }

  private:
    static std::string seen(const std::string& text) {
        return platform::localFromUtf16(platform::utf16FromLocal(text));
    }

    static size_t step(const std::string& text, size_t i) {
        return static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size() ? 2 : 1;
    }

    std::vector<std::string> pieces(const std::string& text) {
        const std::string mark = local("ㄓ");
        const std::string cut = matcher_.Replace(text, mark);
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t i = 0; i < cut.size();) {
            if (cut.compare(i, mark.size(), mark) == 0) {
                out.push_back(cut.substr(start, i - start));
                i += mark.size();
                start = i;
            } else {
                i += step(cut, i);
            }
        }
        if (start < cut.size()) {
            out.push_back(cut.substr(start));
        }
        std::erase(out, std::string());
        return out;
    }

    static long long found(const std::vector<std::string>& pieces, const std::string& text) {
        long long n = 0;
        for (const std::string& piece : pieces) {
            bool there = piece.empty();
            for (size_t i = 0; !there && i < text.size(); i += step(text, i)) {
                there = text.compare(i, piece.size(), piece) == 0;
            }
            n += there ? 1 : 0;
        }
        return n;
    }

    PatternMatcher matcher_;
};

// Pages of two-byte text are cut without the pattern, and each page is compared with the one
// before, whose pieces are kept: neither may change a rating. The texts mix separators, tags
// that are not closed, the mark, four-byte characters and bytes that are no character.
TEST(TextSimilarity, RatesAsThePatternCutsThem) {
    const std::vector<std::string> tokens = {local("甲"), local("乙"),   "a",
                                             "b",         "A",           "<",
                                             ">",         "<p>",         "<>",
                                             "<<a>",      local("<甲>"), local("。"),
                                             local("，"), local("！"),   local("；"),
                                             "?",         "!",           ",",
                                             ";",         ".",           "\r\n",
                                             "\r",        "\n",          local("ㄓ"),
                                             " ",         local("啊"),   "\xb0",
                                             "\xa1",      "\x80",        "\xff",
                                             local("😀"),  "\x81\x30",    "\x81\x30\x81\x30"};
    std::mt19937 random(20240501);
    auto text = [&](size_t most) {
        std::string t;
        for (size_t n = random() % (most + 1); n > 0; --n) {
            t += tokens[random() % tokens.size()];
        }
        return t;
    };
    ReferenceRating reference;
    TextSimilarity similarity;
    std::string previous = text(12);
    for (int round = 0; round < 3000; ++round) {
        // Mostly two-byte text, now and then anything.
        std::string page = text(12);
        if (round % 3 == 0) {
            page = local("第") + std::to_string(round) + local("条，") + previous;
        }
        SCOPED_TRACE(round);
        const int rating = reference.Compare(page, previous);
        const int percent = std::vector<int>{-1, 0, 30, 50, 75, 90, 99, 100}[round % 8];
        EXPECT_EQ(similarity.MoreAlikeThan(page, previous, percent), rating > percent);
        EXPECT_EQ(similarity.Compare(page, previous), rating);
        const std::string other = text(12);
        EXPECT_EQ(similarity.Compare(other, page), reference.Compare(other, page));
        EXPECT_EQ(similarity.Compare(page, other), reference.Compare(page, other));
        previous = std::move(page);
    }
}

// Texts of several blocks of 64 bytes, cut a block at a time: each tricky stretch is put at every
// place of a block, after ASCII or after a run of two-byte characters (which shifts where the
// characters begin), and the texts are rated against one another and against their own tails.
TEST(TextSimilarity, RatesTextsWhereverABlockOfBytesEnds) {
    const std::vector<std::string> stretches = {
        "\r\n",
        local("。"),
        local("，甲"),
        local("ㄓ"),
        "<a href='x'>",
        local("<甲>"),
        "<>>",
        "a<",
        // Second bytes that are ASCII letters, and a wide cut's code across two characters.
        "\x81\x40\x81\x40\xa1",
        "\xb0\xa1\xa3\xb0",
        "\xa3\xa1\xa3",
        // Not two-byte text: the rating goes through the pattern.
        "\x80\x40",
        "\x81\x30",
        "\xff",
        "\x81\x7f",
        "\xb0",
    };
    const std::string tail = local("他说：今天下雨，明天晴！") + "<br>\r\n" + local("好。");
    ReferenceRating reference;
    TextSimilarity similarity;
    for (const std::string& stretch : stretches) {
        for (const std::string& lead : {std::string("x"), local("长")}) {
            for (std::size_t count = 50; count < 140; ++count) {
                std::string text;
                for (std::size_t k = 0; k < count / lead.size(); ++k) {
                    text += lead;
                }
                text += stretch;
                text += tail;
                const std::string ending = text.substr(text.size() - 20);
                SCOPED_TRACE(platform::utf8FromLocal(stretch) + " after " + std::to_string(count));
                for (const std::string& other : {tail, text + stretch, ending, stretch}) {
                    EXPECT_EQ(similarity.Compare(text, other), reference.Compare(text, other));
                    EXPECT_EQ(similarity.Compare(other, text), reference.Compare(other, text));
                }
                // Ending on the stretch: a last first byte with no second byte at every place.
                const std::string cut = text.substr(0, count + stretch.size());
                EXPECT_EQ(similarity.Compare(cut, tail), reference.Compare(cut, tail));
            }
        }
    }
}

// Pieces that occur in the other text only inside longer pieces, at every place relative to the
// bytes the index samples, or only from the second byte of a character there; and pieces that
// differ from such a stretch in one byte, whose runs are mostly in the other text.
TEST(TextSimilarity, FindsPiecesInsideTheOtherText) {
    // Two-byte text throughout; pieces cut out of it at any byte.
    const std::vector<std::string> tokens = {
        local("甲"), local("乙"), local("啊"), local("丂"), local("“"), "a", "7", " ", "\r"};
    std::mt19937 random(20240504);
    ReferenceRating reference;
    TextSimilarity similarity;
    for (int round = 0; round < 300; ++round) {
        std::string other;
        while (other.size() < 300 + random() % 400) {
            other += tokens[random() % tokens.size()];
        }
        std::string text;
        for (int n = 0; n < 12; ++n) {
            const std::size_t length = 1 + random() % 40;
            const std::size_t at = random() % (other.size() - length);
            std::string piece = other.substr(at, length);
            if (random() % 3 == 0) {
                piece[random() % piece.size()] ^= static_cast<char>(1 + random() % 3);
            }
            text += piece;
            text += local("，");
        }
        SCOPED_TRACE(round);
        const int rating = reference.Compare(text, other);
        EXPECT_EQ(similarity.Compare(text, other), rating);
        EXPECT_EQ(similarity.Compare(other, text), reference.Compare(other, text));
        for (int percent : {rating - 1, rating}) {
            EXPECT_EQ(similarity.MoreAlikeThan(text, other, percent), rating > percent);
        }
    }
}

// Pages whose pieces differ only in bytes between their first, middle and last eight: the
// pieces of one page are told from those of the other all the same.
TEST(TextSimilarity, TellsPiecesAlikeInMostBytes) {
    auto piece = [](int n) {
        std::string p = local("网友四个") + std::to_string(n % 1000 + 1000) + local("说了甲乙");
        p += std::to_string(n / 1000 % 10 + 100) + local("丙丁戊己");
        return p;
    };
    ReferenceRating reference;
    TextSimilarity similarity;
    for (const auto& [first, second] : std::vector<std::pair<int, int>>{{0, 0}, {0, 40}, {7, 0}}) {
        std::string page;
        std::string other;
        for (int i = 0; i < 60; ++i) {
            page += piece(first + i * 1001) + local("，");
            other += piece(second + i * 1001 + (i % 3 == 0 ? 1 : 0)) + "\r\n";
        }
        SCOPED_TRACE(std::to_string(first) + " " + std::to_string(second));
        EXPECT_EQ(similarity.Compare(page, other), reference.Compare(page, other));
        EXPECT_EQ(similarity.Compare(other, page), reference.Compare(other, page));
    }
}

// Pages of some hundred lines, each compared with the page before as the collection run does:
// lines of phrases that recur in other lines and on other pages (pieces found as pieces, found
// inside longer pieces, or not at all), numbers, tags, runs of punctuation, long runs of
// two-byte characters with no ASCII byte, and now and then a byte that is no character.
TEST(TextSimilarity, RatesPagesAsThePatternCutsThem) {
    const std::vector<std::string> phrases = {local("支持一下"),
                                              local("顶"),
                                              local("看完了"),
                                              local("说得好"),
                                              "hello",
                                              "666",
                                              local("作者写得太好了"),
                                              local("我们小区也有这种情况"),
                                              local("…"),
                                              " ",
                                              "&quot;"};
    const std::vector<std::string> marks = {
        local("，"), local("。"),    local("！"), local("；"),     "?",    "!",  ",", ";",
        "<br>",      "<a href='x'>", local("？"), local("。。。"), "\r\n", "\r", ".", local("ㄓ")};
    std::mt19937 random(20240503);
    auto line = [&](int serial, bool strayBytes) {
        std::string l = local("网友") + std::to_string(serial) + local(" 说：");
        for (std::size_t n = random() % 8; n > 0; --n) {
            l += phrases[random() % phrases.size()];
            if (random() % 3 != 0) {
                l += marks[random() % marks.size()];
            }
        }
        if (random() % 20 == 0) {
            for (int k = 0; k < 200; ++k) {
                l += local("长");
            }
        }
        if (strayBytes && random() % 40 == 0) {
            l += std::string(1, static_cast<char>(0x80 + random() % 128));
        }
        return l;
    };
    ReferenceRating reference;
    TextSimilarity similarity;
    std::vector<std::string> lines;
    std::string previous;
    int serial = 0;
    for (int round = 0; round < 40; ++round) {
        // The page keeps some lines of the page before, as a service that repeats itself does.
        std::vector<std::string> kept;
        for (const std::string& l : lines) {
            if (random() % 4 < static_cast<unsigned>(round % 5)) {
                kept.push_back(l);
            }
        }
        lines = std::move(kept);
        while (lines.size() < 60) {
            lines.push_back(line(serial++, round % 4 == 3));
        }
        std::string page;
        for (const std::string& l : lines) {
            page += l + "\r\n";
        }
        SCOPED_TRACE(round);
        const int rating = reference.Compare(page, previous);
        EXPECT_EQ(similarity.Compare(page, previous), rating);
        for (int percent : {0, rating - 1, rating, 90}) {
            EXPECT_EQ(similarity.MoreAlikeThan(page, previous, percent), rating > percent)
                << percent;
        }
        EXPECT_EQ(similarity.Compare(previous, page), reference.Compare(previous, page));
        previous = std::move(page);
    }
}

}  // namespace
}  // namespace tidewell::pattern

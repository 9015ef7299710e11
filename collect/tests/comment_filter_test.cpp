#include "collect/comment_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "collect/text_settings.h"
#include "pattern/pattern_matcher.h"
#include "platform/encoding.h"
#include "text/replace_list.h"

namespace tidewell::collect {
namespace {

using platform::local;

class CommentFilterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        brackets_.CreateRegExp();
        brackets_.SetPattern(kBracketCodePattern);
    }
    bool keep(const std::string& content, std::string* cleanedOut = nullptr) {
        CommentRecord record;
        record.content = content;
        std::string cleaned;
        bool kept = FilterComment(record, brackets_, settings_.CommentLength(), cleaned);
        if (cleanedOut != nullptr) {
            *cleanedOut = cleaned;
        }
        return kept;
    }

    pattern::PatternMatcher brackets_;
    TextSettings settings_;
};

TEST_F(CommentFilterTest, CleaningAndLengthRange) {
    std::string cleaned;
    EXPECT_FALSE(keep(local("[哈哈][微笑]")));
    EXPECT_TRUE(keep(local("好[哈哈]的[[a]]x[]"), &cleaned));
    EXPECT_EQ(cleaned, local("好的[]x[]"));
    EXPECT_TRUE(keep("&quot;<b>", &cleaned));
    EXPECT_EQ(cleaned, "&quot;<b>");

    settings_.Set(Setting::MinLength, "6");
    settings_.Set(Setting::MaxLength, "9");
    EXPECT_FALSE(keep("12345"));
    EXPECT_TRUE(keep("&quot;"));  // six characters before decoding
    EXPECT_TRUE(keep(local("一二三四五六七八九")));
    EXPECT_FALSE(keep(local("一二三四五六七八九十")));
    EXPECT_TRUE(keep("1234\r\n5678"));  // CR LF counts once

    settings_.Set(Setting::MinLength, local("０"));
    settings_.Set(Setting::MaxLength, local("全部"));
    EXPECT_FALSE(keep("a"));
}

// Two-byte contents are cleaned without the matcher; what comes out must be what the matcher
// gives. The pieces mix brackets with characters whose second byte is a bracket byte, four-byte
// characters and bytes that are no character (which take the matcher's way).
TEST_F(CommentFilterTest, CleansAsTheBracketPatternDoes) {
    const std::vector<std::string> pieces = {
        "[",        "]",        "[]",       "a",    " ",         local("哈"), local("微笑"),
        "\xB0\x5B", "\xB0\x5D", "\x81\x5B", "\r\n", "\n",        "&quot;",    "<br>",
        local("😀"), "\x80",     "\xFF",     "\xB0", local("［"), local("］")};
    std::mt19937 random(7);
    settings_.Set(Setting::MaxLength, "100000");
    for (int round = 0; round < 5000; ++round) {
        std::string content;
        for (int n = 1 + static_cast<int>(random() % 12); n > 0; --n) {
            content += pieces[random() % pieces.size()];
        }
        std::string cleaned;
        keep(content, &cleaned);
        const std::string expected =
            content.find('[') == std::string::npos ? content : brackets_.Replace(content);
        EXPECT_EQ(cleaned, expected) << platform::utf8FromLocal(content);
    }
}

TEST_F(CommentFilterTest, TwoHundredIsKeptTwoHundredOneIsNot) {
    settings_.Set(Setting::MaxLength, "200");
    EXPECT_TRUE(keep(std::string(200, 'x')));
    EXPECT_FALSE(keep(std::string(201, 'x')));
}

TEST_F(CommentFilterTest, RenderFillsTagsInOrder) {
    // ip, area, content, time, nick, uid
    const CommentRecord r{"10.0.0.1", local("上海"), local("好"), "T", local("甲"), "42"};
    EXPECT_EQ(RenderComment(r, r.content, settings_.Template()),
              local("上海(10.0.0.1)的网友甲(42)在 T 说：好"));

    settings_.Set(Setting::Template, local("#ip#|#Id#|#评论#\r\n#时间#"));
    EXPECT_EQ(RenderComment(r, local("a|b"), settings_.Template()), local("10.0.0.1|42|a|b\r\nT"));

    // a "|" in a value shifts the later values; a later tag inside a value is filled too
    const CommentRecord odd{"ip", local("#时间#"), "", "t", "a|b", "u"};
    settings_.Set(Setting::Template, local("#地方#/#昵称#/#ID#/#评论#"));
    EXPECT_EQ(RenderComment(odd, local("#评论#"), settings_.Template()),
              "t/a/b/" + local("#评论#"));
}

// Values that split as they stand skip the list text; the rendering must stay that of the list
// text split at "|" (shifts, lone first bytes that take the "|" in, tags inside values).
TEST_F(CommentFilterTest, RendersAsTheListTextDoes) {
    const std::vector<std::string> valuePieces = {
        "a", "|", "#", "1.2", local("中"), "\xB0", "\xB0|", "#ID#", "#ip#", local("#时间#"), ""};
    const std::vector<std::string> templatePieces = {"#IP#",
                                                     "#ip#",
                                                     "#iD#",
                                                     local("#地方#"),
                                                     local("#时间#"),
                                                     local("#昵称#"),
                                                     local("#评论#"),
                                                     "#",
                                                     "|",
                                                     "(",
                                                     " ",
                                                     local("说："),
                                                     "\xB0",
                                                     "ID",
                                                     "\r\n"};
    std::mt19937 random(11);
    auto text = [&](const std::vector<std::string>& pieces, int most) {
        std::string t;
        for (int n = static_cast<int>(random() % (most + 1)); n > 0; --n) {
            t += pieces[random() % pieces.size()];
        }
        return t;
    };
    const std::string tags = local("#IP#|#地方#|#时间#|#昵称#|#ID#");
    for (int round = 0; round < 5000; ++round) {
        const CommentRecord r{text(valuePieces, 3), text(valuePieces, 3), "",
                              text(valuePieces, 3), text(valuePieces, 3), text(valuePieces, 3)};
        const std::string cleaned = text(valuePieces, 3);
        const std::string design = text(templatePieces, 8);
        settings_.Set(Setting::Template, design);
        const std::string list = r.ip + "|" + r.area + "|" + r.time + "|" + r.nick + "|" + r.uid;
        const std::string expected = text::ReplaceAll(
            text::ReplaceList(design, tags, list, "|", true), local("#评论#"), cleaned, false);
        EXPECT_EQ(RenderComment(r, cleaned, settings_.Template()), expected)
            << platform::utf8FromLocal(design) << " / " << platform::utf8FromLocal(list);
    }
}

// The renderer keeps what it learnt of a template and fills the common templates without
// replacing tag after tag; what it appends must be what the tag-by-tag replacement of the list
// text gives. Templates are built from whole tags with text between them (mostly ones the
// renderer keeps) or from pieces of tags; fields hold names of tags, "|", "#", Chinese and lone
// first bytes. One renderer renders them all while the template changes now and then.
TEST_F(CommentFilterTest, RendererAppendsWhatTheTagByTagReplacementGives) {
    const std::vector<std::string> tagPieces = {
        "#IP#", "#ip#",          "#iP#",          "#ID#",          "#id#",
        "#Id#", local("#地方#"), local("#时间#"), local("#昵称#"), local("#评论#")};
    const std::vector<std::string> textPieces = {
        "(",         ")",           " ",           local("说："), "|", "\r\n", "\xB0",
        "\xB0\xB0",  "I",           "i",           "D",           "p", "ID",   local("时"),
        local("间"), local("地方"), local("评论"), local("昵称"), "x", ""};
    const std::vector<std::string> fragmentPieces = {
        "#", "##", "#I", "P#", local("#时"), local("间#"), local("#评"), "#i", "D#"};
    const std::vector<std::string> valuePieces = {"a",
                                                  "10.0.0.1",
                                                  local("上海"),
                                                  "2024-03-01 08:00:00",
                                                  local("王小明7"),
                                                  "1234567890",
                                                  "|",
                                                  "#",
                                                  "\xB0",
                                                  "\xB0|",
                                                  "ID",
                                                  "ip",
                                                  local("时间"),
                                                  local("评论"),
                                                  local("地方"),
                                                  "#ID#",
                                                  local("#时间#"),
                                                  local("#评论#"),
                                                  "P#",
                                                  ""};
    std::mt19937 random(13);
    auto pick = [&](const std::vector<std::string>& pieces) {
        return pieces[random() % pieces.size()];
    };
    auto design = [&] {
        std::string t;
        const bool fragments = random() % 4 == 0;
        for (int n = static_cast<int>(random() % 9); n > 0; --n) {
            switch (random() % (fragments ? 3 : 2)) {
                case 0:
                    t += pick(tagPieces);
                    break;
                case 1:
                    t += pick(textPieces);
                    break;
                default:
                    t += pick(fragmentPieces);
                    break;
            }
        }
        return t;
    };
    // Mostly fields that fill as they stand, now and then one with "#" or "|".
    auto field = [&] {
        std::string f;
        for (int n = static_cast<int>(random() % 3); n > 0; --n) {
            std::string piece = pick(valuePieces);
            if (random() % 4 != 0) {
                while (piece.find_first_of("#|") != std::string::npos ||
                       (!piece.empty() && piece.back() == '\xB0')) {
                    piece = pick(valuePieces);
                }
            }
            f += piece;
        }
        return f;
    };
    const std::string tags = local("#IP#|#地方#|#时间#|#昵称#|#ID#");
    CommentRenderer renderer;
    std::string templateText = design();
    std::string out = "before";
    for (int round = 0; round < 20000; ++round) {
        if (random() % 8 == 0) {
            templateText = design();
        }
        const CommentRecord r{field(), field(), "", field(), field(), field()};
        const std::string cleaned = field();
        const std::string list = r.ip + "|" + r.area + "|" + r.time + "|" + r.nick + "|" + r.uid;
        const std::string expected =
            text::ReplaceAll(text::ReplaceList(templateText, tags, list, "|", true),
                             local("#评论#"), cleaned, false);
        out.resize(6);
        // A copy of the template text, as the settings hand out one for every comment.
        renderer.AppendTo(out, r, cleaned, std::string(templateText));
        ASSERT_EQ(out.substr(6), expected)
            << platform::utf8FromLocal(templateText) << " / " << platform::utf8FromLocal(list)
            << " / " << platform::utf8FromLocal(cleaned);
        ASSERT_EQ(out.substr(0, 6), "before");
    }
}

// Templates whose tags a field or the text between tags can join into another tag: fields that
// fill as they stand must still give what the tag-by-tag replacement gives.
TEST_F(CommentFilterTest, RendererSeesTagsMadeAcrossFields) {
    auto joined = [](std::initializer_list<std::string> parts) {
        std::string all;
        for (const std::string& part : parts) {
            all += part;
        }
        return all;
    };
    struct Case {
        const char* name;
        std::string templateText;
        CommentRecord record;
        std::string expected;
    };
    const Case cases[] = {
        {"text after a tag begins a name",
         local("#昵称#时#地方#间#ID#"),
         {"", "", "", "T", "N", "U"},
         joined({local("#昵称"), "TID#"})},
        {"field between two tags is a name",
         local("#ID##IP##昵称#"),
         {local("时间"), "", "", "T", "N", "U"},
         joined({"#IDT", local("昵称#")})},
        {"tag of a later step after an earlier one",
         local("#地方##评论#"),
         {"", "A", "", "", "", ""},
         "Ac"},
        {"closing and opening marks shared",
         local("#地方#IP#"),
         {"1", "A", "", "", "", ""},
         joined({local("#地方"), "1"})},
        {"mark as a second byte", "\xB0#IP#", {"1", "", "", "", "", ""}, "\xB0#IP#"},
        {"no tags", local("说："), {"1", "A", "", "T", "N", "U"}, local("说：")},
    };
    for (const Case& c : cases) {
        CommentRenderer renderer;
        std::string out;
        renderer.AppendTo(out, c.record, "c", c.templateText);
        EXPECT_EQ(out, c.expected) << c.name;
        EXPECT_EQ(RenderComment(c.record, "c", c.templateText), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tidewell::collect

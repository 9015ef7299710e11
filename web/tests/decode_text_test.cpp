/*
 * Checks the routines of web/decode_text.h through tables of named cases, printing the name on
 * failure. DecodeBytes is tested on byte-order marks, guessing, meta declarations and a wanted
 * charset. DecodeReply is tested on removing NUL bytes before decoding and on matching DecodeText
 * when there are none. DecodeText is tested on its file, byte and text sources and its output
 * pointers. DetectMetaCharset and ContainsAny are tested as well. Expected texts are built with
 * platform::local, so they follow the local charset.
 */
#include "web/decode_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/encoding.h"
#include "platform/files.h"

namespace tidewell::web {
namespace {

using platform::local;

const std::string kUtf8Zh = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
// The other constants hold the same two characters in the encoding their names give, as the cases
// decoding them to local("中文") show. The UTF-16 ones are built with an explicit length of 4.
const std::string kGbkZh = "\xD6\xD0\xCE\xC4";
const std::string kBig5Zh = "\xA4\xA4\xA4\xE5";
const std::string kUtf16LEZh = std::string("\x2D\x4E\x87\x65", 4);
const std::string kUtf16BEZh = std::string("\x4E\x2D\x65\x87", 4);

// A minimal page, so meta detection has a head to search and the expected text can be built the
// same way around the decoded body.
std::string page(const std::string& head, const std::string& body) {
    return "<html>" + head + "<body>" + body + "</body></html>";
}

TEST(DecodeText, DetectsAndConverts) {
    // wanted is the charset code asked for, with kDetect letting the routine choose; detected is
    // the code the routine must write through its out pointer.
    struct Case {
        const char* name;
        std::string bytes;
        int wanted;
        std::string expected;
        int detected;
    };
    const std::string big5Head = "<head><meta charset=big5></head>";
    // Some rows show the fallbacks. Code 9, which no constant names, behaves as detection. UTF-8
    // asked for on the four GBK bytes turns each into "?". A Big5 text cut inside its last
    // character ends in one "?". UTF-16LE text ends at its first zero unit, so "a\0\0\0b\0" gives
    // "a".
    const Case cases[] = {
        {"utf-8 mark", "\xEF\xBB\xBF" + kUtf8Zh, kDetect, local("中文"), kUtf8},
        {"utf-16le mark", "\xFF\xFE" + kUtf16LEZh, kDetect, local("中文"), kUtf16LE},
        {"utf-16be mark", "\xFE\xFF" + kUtf16BEZh, kDetect, local("中文"), kUtf16BE},
        {"gbk without declaration", page("<head></head>", kGbkZh), kDetect,
         page("<head></head>", kGbkZh), kLocalCharset},
        {"ascii", "plain text", kDetect, "plain text", kLocalCharset},
        {"utf-8 guessed", "x" + kUtf8Zh, kDetect, std::string("x").append(local("中文")), kUtf8},
        {"meta utf-8 in head",
         page("<HEAD><META HTTP-EQUIV=Content-Type CONTENT='text/html; charset=UTF-8'></HEAD>",
              kUtf8Zh),
         kDetect,
         page("<HEAD><META HTTP-EQUIV=Content-Type CONTENT='text/html; charset=UTF-8'></HEAD>",
              local("中文")),
         kUtf8},
        {"meta big5", page(big5Head, kBig5Zh), kDetect, page(big5Head, local("中文")), kBig5},
        {"wanted utf-16be without mark keeps its first character", kUtf16BEZh, kUtf16BE,
         local("中文"), kUtf16BE},
        {"wanted utf-16le with mark", "\xFF\xFE" + kUtf16LEZh, kUtf16LE, local("中文"), kUtf16LE},
        {"wanted utf-8 skips its mark", "\xEF\xBB\xBF" + kUtf8Zh, kUtf8, local("中文"), kUtf8},
        {"wanted local on utf-8", kUtf8Zh, kLocalCharset, local("中文"), kUtf8},
        {"wanted local on gbk", kGbkZh, kLocalCharset, kGbkZh, kLocalCharset},
        {"unknown wanted code", kUtf8Zh, 9, local("中文"), kUtf8},
        {"wanted utf-8 on gbk falls back replacing", kGbkZh, kUtf8, "????", kUtf8},
        {"wanted big5-hkscs", kBig5Zh, kBig5Hkscs, local("中文"), kBig5Hkscs},
        {"wanted big5 on a cut character falls back", kBig5Zh + "\xA4", kBig5, local("中文?"),
         kBig5},
        {"empty", "", kDetect, "", kLocalCharset},
        {"text ends at a zero unit", std::string("a\0\0\0b\0", 6), kUtf16LE, "a", kUtf16LE},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows the routine wrote a code for every row.
        int detected = -1;
        EXPECT_EQ(DecodeBytes(c.bytes, c.wanted, &detected), c.expected) << c.name;
        EXPECT_EQ(detected, c.detected) << c.name;
    }
}

TEST(DecodeText, FallsBackToTheRawBytes) {
    // Text that ends before its first character gives the source as local text, which ends at
    // its own first zero byte.
    int detected = -1;
    EXPECT_EQ(DecodeBytes(std::string("\0\0", 2), kUtf16LE, &detected), "");
    EXPECT_EQ(detected, kLocalCharset);
    // A mark followed by a zero unit is empty text, so the two mark bytes come back as local text
    // with the local code.
    EXPECT_EQ(DecodeBytes(std::string("\xFF\xFE\0\0", 4), kDetect, &detected), "\xFF\xFE");
    EXPECT_EQ(detected, kLocalCharset);
}

TEST(DecodeReply, RemovesNulCharactersInsteadOfEndingTheText) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
        int detected;
    };
    const std::string gbkPage = page("<head></head>", kGbkZh);
    // NUL bytes are removed before decoding, so they neither end the text nor hide a meta
    // declaration. In UTF-16 bodies the whole two-byte zero unit goes, which keeps the following
    // units aligned.
    const Case cases[] = {
        {"gbk body", "<p>" + kGbkZh + "\0"s + kGbkZh + "</p>", "<p>" + kGbkZh + kGbkZh + "</p>",
         kLocalCharset},
        {"utf-8 body with mark", "\xEF\xBB\xBF"s + kUtf8Zh + "\0"s + "x", local("中文x"), kUtf8},
        {"utf-8 body guessed", "a\0"s + kUtf8Zh, "a" + local("中文"), kUtf8},
        {"utf-16le body", "\xFF\xFE"s + kUtf16LEZh + "\0\0"s + kUtf16LEZh,
         local("中文") + local("中文"), kUtf16LE},
        {"utf-16be body", "\xFE\xFF"s + "\0\0"s + kUtf16BEZh, local("中文"), kUtf16BE},
        {"at the start", "\0"s + gbkPage, gbkPage, kLocalCharset},
        {"at the end", gbkPage + "\0"s, gbkPage, kLocalCharset},
        {"several", "\0a\0\0b"s + kGbkZh + "\0c\0"s, "ab" + kGbkZh + "c", kLocalCharset},
        {"only nul", "\0\0"s, "", kLocalCharset},
        // The meta declaration behind a stray byte still names the charset.
        {"meta after a nul", "<head>\0<meta charset=big5></head>"s + kBig5Zh,
         "<head><meta charset=big5></head>" + local("中文"), kBig5},
    };
    for (const Case& c : cases) {
        int detected = -1;
        EXPECT_EQ(DecodeReply(c.body, kDetect, &detected), c.expected) << c.name;
        EXPECT_EQ(detected, c.detected) << c.name;
    }
}

TEST(DecodeReply, WithoutNulBytesDecodesAsDecodeText) {
    const std::string bodies[] = {
        "",
        "plain text",
        page("<head></head>", kGbkZh),
        "\xEF\xBB\xBF" + kUtf8Zh,
        "\xFF\xFE" + kUtf16LEZh,
        "\xFE\xFF" + kUtf16BEZh,
        page("<head><meta charset=big5></head>", kBig5Zh),
        page("<head><meta charset=big5-hkscs></head>", kBig5Zh + "\xA4"),
        "x" + kUtf8Zh,
    };
    for (const std::string& body : bodies) {
        // Walks every integer code from kDetect up to kBig5Hkscs, so each body is tried with
        // detection and with each charset asked for. The two routines must agree on both the text
        // and the detected code.
        for (int wanted = kDetect; wanted <= kBig5Hkscs; ++wanted) {
            int detectedReply = -1;
            int detectedText = -1;
            DecodeSource source;
            source.bytes = body;
            EXPECT_EQ(DecodeReply(body, wanted, &detectedReply),
                      DecodeText(source, wanted, &detectedText))
                << body << " " << wanted;
            EXPECT_EQ(detectedReply, detectedText) << body << " " << wanted;
        }
    }
}

TEST(DecodeText, SourcesAndOutputs) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tidewell-decode-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = platform::localPath(dir / "page.html");
    ASSERT_TRUE(platform::writeFileAtomic(file, "\xEF\xBB\xBF" + kUtf8Zh));

    DecodeSource fromFile;
    fromFile.fileName = file;
    // A file name takes priority over bytes, so these bytes are never read.
    fromFile.bytes = "ignored";
    int detected = -1;
    std::string textOut = "old";
    EXPECT_EQ(DecodeText(fromFile, kDetect, &detected, &textOut), local("中文"));
    EXPECT_EQ(detected, kUtf8);
    EXPECT_EQ(textOut, local("中文"));

    DecodeSource missing;
    missing.fileName = platform::localPath(dir / "missing.html");
    // A missing file gives empty text and empties textOut, but leaves detected untouched, so the
    // preset 42 must survive.
    detected = 42;
    EXPECT_EQ(DecodeText(missing, kDetect, &detected, &textOut), "");
    EXPECT_EQ(detected, 42);
    EXPECT_EQ(textOut, "");

    DecodeSource fromText;
    // A text source ends at its first NUL, so only "abc" comes back with the default arguments.
    fromText.text = std::string("abc\0def", 7);
    EXPECT_EQ(DecodeText(fromText), "abc");

    std::filesystem::remove_all(dir);
}

TEST(DetectMetaCharset, ReadsTheHeadsMetaTags) {
    struct Case {
        const char* name;
        std::string page;
        int expected;
    };
    // The search covers the head when the page has a non-empty one, and the whole page otherwise;
    // a meta without attributes stops it. Charsets the function does not report, such as gbk, and
    // pages without a declaration give 0.
    const Case cases[] = {
        {"double-quoted", "<head><meta charset=\"utf-8\"></head>", 1},
        {"hkscs quoted", "<head><meta charset='big5-hkscs'></head>", 3},
        {"hkscs plain", "<head><meta charset=big5-hkscs></head>", 3},
        {"big5", "<head><meta charset=big5></head>", 2},
        {"charset meta after another",
         "<head><meta name=description content=x><meta charset=utf-8></head>", 1},
        {"outside a present head", "<head><title>t</title></head><meta charset=utf-8>", 0},
        {"no head: whole page", "<meta charset=utf-8><p>x</p>", 1},
        {"empty head: whole page", "<head></head><meta charset=big5>", 2},
        {"gbk", "<head><meta charset=gbk></head>", 0},
        {"no meta", "<head><title>t</title></head>", 0},
        {"an empty meta ends the search", "<head><meta><meta charset=utf-8></head>", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DetectMetaCharset(c.page), c.expected) << c.name;
    }
}

TEST(ContainsAny, AnyOrEveryItem) {
    // Items are separated by "[fg]" and matched ignoring case; true asks for any item, false for
    // every item. An empty list matches nothing under true and everything under false.
    EXPECT_TRUE(ContainsAny("Charset=UTF-8", "x[fg]charset=utf-8", true));
    EXPECT_FALSE(ContainsAny("charset=gbk", "x[fg]charset=utf-8", true));
    EXPECT_TRUE(ContainsAny("a b c", "A[fg]B", false));
    EXPECT_FALSE(ContainsAny("a b c", "a[fg]d", false));
    EXPECT_FALSE(ContainsAny("abc", "", true));
    EXPECT_TRUE(ContainsAny("abc", "", false));
    // The item's bytes across two characters are not contained.
    EXPECT_FALSE(ContainsAny(kGbkZh, "\xD0\xCE", true));
}

}  // namespace
}  // namespace tidewell::web

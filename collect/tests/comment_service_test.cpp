/*
 * Tests for the comment service's reading of a reply: the walk that cuts records out one after
 * another, the parser that takes each record's fields, and the key, title, total and page-address
 * helpers. The walk and the parser are checked against a reference built on text::MarkerPair::Cut,
 * which searches the whole record once per field. A seeded RecordMaker feeds both sides the same
 * random text, so every run repeats the same cases. The reference markers are one static instance
 * shared by the parse and walk tests. The fixed cases pin down behaviour the random ones only
 * touch by chance.
 */
#include "collect/comment_service.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "collect/comment_identity.h"
#include "platform/encoding.h"
#include "text/text_between.h"

namespace tidewell::collect {
namespace {

using platform::local;

// One record as the service writes it, keys double-quoted.
std::string record(const std::string& ip, const std::string& content, const std::string& nick,
                   const std::string& config = "") {
    // Values go in unescaped, so a quote, brace or "&" in any argument reshapes the record; the
    // brace and escape tests rely on this. The config value comes last so query-style keys can sit
    // inside it.
    return "{\"status\": \"M_PASS\", \"ip\": \"" + ip + "\", \"area\": \"" + local("北京") +
           "\", \"content\": \"" + content + "\", \"time\": \"2024-05-01 10:00:00\", \"nick\": \"" +
           nick + "\", \"uid\": \"42\", \"config\": \"" + config + "\"}";
}

// An empty result ends the walk, so a record whose body is empty would also stop it and drop every
// later record.
std::vector<std::string> allRecords(const std::string& reply) {
    std::vector<std::string> records;
    // Passed by reference; each call moves it past the record it returned.
    int position = 0;
    for (std::string r = NextCommentRecord(reply, position); !r.empty();
         r = NextCommentRecord(reply, position)) {
        records.push_back(r);
    }
    return records;
}

// The reply read marker by marker, as the service's markers were first cut: a search per field.
namespace reference {

using text::MarkerPair;

// Each pair is a start and an end text. A record runs from its status key to the next "}", and the
// two query-style keys end at the next "&".
struct Markers {
    MarkerPair record{"{''status'': ''", "}"};
    MarkerPair ip{"''ip'': ''", "''"};
    MarkerPair area{"''area'': ''", "''"};
    MarkerPair content{"''content'': ''", "''"};
    MarkerPair time{"''time'': ''", "''"};
    MarkerPair screenName{"wb_screen_name=", "&"};
    MarkerPair nick{"''nick'': ''", "''"};
    MarkerPair userId{"wb_user_id=", "&"};
    MarkerPair uid{"''uid'': ''", "''"};
};

// Built once on first use; the parse and the walk test share it.
const Markers& markers() {
    static const Markers instance;
    return instance;
}

// Each field is cut from the whole record on its own, so key order does not matter. The
// query-style name and id win only when not empty: "wb_screen_name=&" gives an empty cut, so the
// plain nick is read instead.
CommentRecord parse(std::string_view record) {
    const Markers& m = markers();
    CommentRecord out;
    out.ip = m.ip.Cut(record);
    out.area = m.area.Cut(record);
    out.content = m.content.Cut(record);
    out.time = m.time.Cut(record);
    std::string_view nick = m.screenName.Cut(record);
    out.nick = nick.empty() ? m.nick.Cut(record) : nick;
    std::string_view uid = m.userId.Cut(record);
    out.uid = uid.empty() ? m.uid.Cut(record) : uid;
    return out;
}

}  // namespace reference

// Random records from the pieces that trip a one-pass reading: markers in mixed case and in
// their unquoted and query forms, first bytes of two-byte characters before a quote, "&" or
// "w", long runs of two-byte text across the reader's 64-byte blocks, NULs and braces.
class RecordMaker {
  public:
    // A fixed seed gives the same sequence of pieces on every run.
    explicit RecordMaker(unsigned seed) : random_(seed) {}

    // Gives a value in [0, n); n must not be zero, since the modulo would then divide by zero.
    size_t below(size_t n) { return random_() % n; }

    // Eight equal cases: two give a marker, two a single ASCII byte, and one each a first byte
    // followed by ASCII, a high-byte run, fixed Chinese text or one lone high byte.
    std::string piece() {
        static const std::vector<std::string> kMarkers = {"\"ip\": \"",
                                                          "\"IP\": \"",
                                                          "\"Area\": \"",
                                                          "\"content\": \"",
                                                          "\"CONTENT\": \"",
                                                          "\"time\": \"",
                                                          "\"nick\": \"",
                                                          "\"Nick\": \"",
                                                          "\"uid\": \"",
                                                          "\"UID\": \"",
                                                          "ip: ",
                                                          "\"ip\":\"",
                                                          "\"i\": \"",
                                                          "wb_screen_name=",
                                                          "WB_Screen_Name=",
                                                          "wb_user_id=",
                                                          "Wb_User_Id=",
                                                          "wb_screen_name",
                                                          "wb_user_",
                                                          "{\"status\": \"",
                                                          "{\"STATUS\": \"",
                                                          "{status: ",
                                                          "}",
                                                          "\", "};
        // Quotes and "&" appear more than once so they are drawn more often. The explicit NUL is
        // the last of 25 characters, and sizeof minus one drops only the terminator, so the NUL
        // can be drawn.
        static const char kAscii[] = "\"\"\"&&{}wWbB_=:, aciItnu0\0";
        switch (below(8)) {
            case 0:
            case 1:
                return kMarkers[below(kMarkers.size())];
            case 2:
            case 3:
                return std::string(1, kAscii[below(sizeof kAscii - 1)]);
            case 4: {
                // A first byte before a byte that could start or end a marker.
                std::string c(1, static_cast<char>(0x81 + below(0x7E)));
                c.push_back(kAscii[below(sizeof kAscii - 1)]);
                return c;
            }
            case 5: {
                std::string run;
                // Up to 99 bytes from 0x80 to 0xFF, long enough to cross the reader's 64-byte
                // blocks.
                const size_t length = below(100);
                for (size_t i = 0; i < length; ++i) {
                    run.push_back(static_cast<char>(0x80 + below(0x80)));
                }
                return run;
            }
            case 6:
                return local("网友说");
            default:
                return std::string(1, static_cast<char>(0x80 + below(0x80)));
        }
    }

    // Zero pieces gives an empty string.
    std::string text(size_t pieces) {
        std::string out;
        for (size_t i = 0; i < pieces; ++i) {
            out += piece();
        }
        return out;
    }

  private:
    std::mt19937 random_;
};

// ASSERT stops at the first field that differs. The hex dump is built only when an assertion
// fails; each byte becomes two lowercase digits, 0xB0 giving "b0", so NULs and high bytes show in
// the message.
void expectSameRecord(const CommentRecord& actual, const CommentRecord& expected,
                      const std::string& record) {
    const auto hex = [&] {
        std::string out;
        for (unsigned char c : record) {
            out += "0123456789abcdef"[c >> 4];
            out += "0123456789abcdef"[c & 15];
        }
        return out;
    };
    ASSERT_EQ(actual.ip, expected.ip) << hex();
    ASSERT_EQ(actual.area, expected.area) << hex();
    ASSERT_EQ(actual.content, expected.content) << hex();
    ASSERT_EQ(actual.time, expected.time) << hex();
    ASSERT_EQ(actual.nick, expected.nick) << hex();
    ASSERT_EQ(actual.uid, expected.uid) << hex();
}

// Every fourth round draws up to 199 pieces and the rest up to 39. ASSERT_NO_FATAL_FAILURE carries
// a failed field out of the helper, stops the loop and reports the round.
TEST(ParseCommentRecord, AgreesWithAFieldByFieldSearchOnRandomRecords) {
    RecordMaker maker(20240501);
    for (int round = 0; round < 4000; ++round) {
        const std::string text = maker.text(maker.below(round % 4 == 0 ? 200 : 40));
        ASSERT_NO_FATAL_FAILURE(
            expectSameRecord(ParseCommentRecord(text), reference::parse(text), text))
            << round;
    }
}

TEST(ParseCommentRecord, AgreesWithAFieldByFieldSearchOnServiceRecords) {
    // Records as the service writes them, with one byte changed: most fields stay findable.
    RecordMaker maker(99);
    for (int round = 0; round < 3000; ++round) {
        // The config field carries both query keys, so the query-preferring branch of the parser
        // runs on every round.
        std::string text = record(maker.text(maker.below(3)), maker.text(maker.below(20)),
                                  maker.text(maker.below(3)),
                                  "wb_screen_name=" + maker.text(maker.below(3)) +
                                      "&wb_user_id=" + maker.text(maker.below(2)) + "&");
        // One byte is overwritten, which can break a marker or a quote. An empty piece yields the
        // string's terminator at index 0, so the byte becomes NUL.
        text[maker.below(text.size())] = maker.piece()[0];
        ASSERT_NO_FATAL_FAILURE(
            expectSameRecord(ParseCommentRecord(text), reference::parse(text), text))
            << round;
    }
}

// Starting at 0 to 2 also tests walks that begin inside the reply. After each step both the record
// and the position must match, and the 200-step cap bounds the loop.
TEST(CommentRecords, WalkAgreesWithTheMarkerSearchOnRandomReplies) {
    RecordMaker maker(5);
    for (int round = 0; round < 1000; ++round) {
        const std::string reply = maker.text(maker.below(120));
        int position = static_cast<int>(maker.below(3));
        int expectedPosition = position;
        for (int step = 0; step < 200; ++step) {
            const std::string expected =
                std::string(reference::markers().record.Cut(reply, &expectedPosition));
            ASSERT_EQ(NextCommentRecord(reply, position), expected) << round;
            ASSERT_EQ(position, expectedPosition) << round;
            if (expected.empty()) {
                break;
            }
        }
    }
}

// Channel and newsid come from the key, in that order; without a host the default one is used.
// Page and page_size always close the query, and an empty key leaves both values empty.
TEST(CommentPageAddress, BuildsTheQueryInItsFixedOrder) {
    const ThreadKey key{"gn", "1-1-29894458"};
    EXPECT_EQ(CommentPageAddress(key, 1),
              "http://comment.news.example/page/info?format=js&channel=gn&newsid=1-1-29894458"
              "&group=0&compress=1&ie=gbk&oe=gbk&page=1&page_size=100");
    EXPECT_EQ(CommentPageAddress(key, 12, "127.0.0.1:8080"),
              "http://127.0.0.1:8080/page/info?format=js&channel=gn&newsid=1-1-29894458"
              "&group=0&compress=1&ie=gbk&oe=gbk&page=12&page_size=100");
    EXPECT_EQ(CommentPageAddress({}, 3, "h"),
              "http://h/page/info?format=js&channel=&newsid=&group=0&compress=1&ie=gbk&oe=gbk"
              "&page=3&page_size=100");
}

// The second argument is the page the address is expected to show, the third the page wanted.
TEST(OtherCommentPage, ChangesOnlyThePageOfAThreadsAddress) {
    const ThreadKey key{"gn", "1-1-29894458"};
    EXPECT_EQ(OtherCommentPage(CommentPageAddress(key, 1, "h:1"), 1, 7),
              CommentPageAddress(key, 7, "h:1"));
    EXPECT_EQ(OtherCommentPage(CommentPageAddress(key, 12), 12, 113), CommentPageAddress(key, 113));
    // A newsid that looks like a page of its own is left alone.
    const ThreadKey odd{"gn", "x&page=3&page_size=100"};
    // Only the trailing page value changes, not the "page=3" inside the newsid.
    EXPECT_EQ(OtherCommentPage(CommentPageAddress(odd, 3), 3, 4), CommentPageAddress(odd, 4));
    const struct {
        std::string address;
        int page;
    } refused[] = {
        {CommentPageAddress(key, 2), 3},
        {CommentPageAddress(key, 12), 2},
        {"http://news.example/comment/skin/default.html?channel=gn&newsid=1", 1},
        {"", 1},
    };
    // Refused cases: a current page that does not match (2 against 3, 12 against 2), an address
    // that is not a page query, and an empty one.
    for (const auto& c : refused) {
        EXPECT_EQ(OtherCommentPage(c.address, c.page, 5), std::nullopt) << c.address;
    }
}

// The first "title" key wins even when nested deeper than a later one; key case is ignored, and a
// missing title gives "".
TEST(ReplyTitle, TakesTheFirstTitle) {
    EXPECT_EQ(
        ReplyTitle(std::string("var data={\"news\": {\"title\": \"").append(local("新闻标题")) +
                   "\"}, \"title\": \"second\"}"),
        local("新闻标题"));
    EXPECT_EQ(ReplyTitle("{\"TITLE\": \"Capital\"}"), "Capital");
    EXPECT_EQ(ReplyTitle("{\"cmntlist\": []}"), "");
    EXPECT_EQ(ReplyTitle(""), "");
}

// Pages hold 100 comments, so 150 gives 2 pages and 101 gives 2. A quoted total is read as a
// number, and an overflowing one is capped at 1<<40 and gives 1<<30 pages. An unknown total is -1
// and gives 0 pages.
TEST(ReplyTotal, ReadsTheCountsTotalAndThePagesItFills) {
    const struct {
        std::string reply;
        long long total;
        int pages;
    } cases[] = {
        {"var data={\"result\": {\"status\": {\"msg\": \"\", \"code\": 0}, \"count\": "
         "{\"show\": 20000, \"total\": 20000}, \"news\": {}}}",
         20000, 200},
        {"{\"count\": {\"show\": 3, \"total\": 150}}", 150, 2},
        {"{\"count\":{\"show\":1,\"total\":1}}", 1, 1},
        {"{\"count\": {\"show\": 0, \"total\": 0}, \"cmntlist\": []}", 0, 0},
        {"{\"count\": {\"show\": 7, \"total\": \"101\"}}", 101, 2},
        {"{\"count\": {\"total\": 99999999999999999999}}", 1LL << 40, 1 << 30},
        // No count, a total outside the count, no digits, a negative number: unknown.
        {"{\"news\": {\"title\": \"x\"}}", -1, 0},
        {"{\"count\": {\"show\": 4}, \"news\": {\"total\": 400}}", -1, 0},
        {"{\"count\": {\"total\": null}}", -1, 0},
        {"{\"count\": {\"total\": -5}}", -1, 0},
        {"{\"count\": {\"total\": ", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ReplyTotal(c.reply), c.total);
        EXPECT_EQ(PagesForTotal(c.total), c.pages);
    }
}

// A record begins right after the status key's opening quote, so the first one starts with the
// status value and its closing quote.
TEST(CommentRecords, ReadsEveryRecordAndItsFields) {
    const std::string reply = "var data={\"news\": {\"title\": \"t\"}, \"cmntlist\": [" +
                              record("1.2.3.4", local("第一条"), "alice") + ", " +
                              record("5.6.7.8", local("第二条"), "bob") + "]}";
    const std::vector<std::string> records = allRecords(reply);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].substr(0, 7), "M_PASS\"");

    const CommentRecord first = ParseCommentRecord(records[0]);
    EXPECT_EQ(first.ip, "1.2.3.4");
    EXPECT_EQ(first.area, local("北京"));
    EXPECT_EQ(first.content, local("第一条"));
    EXPECT_EQ(first.time, "2024-05-01 10:00:00");
    EXPECT_EQ(first.nick, "alice");
    EXPECT_EQ(first.uid, "42");
    EXPECT_EQ(ParseCommentRecord(records[1]).nick, "bob");
}

// With no record found, the result is empty and the position is left as it was.
TEST(CommentRecords, WalkEndsWithoutRecordsAndKeepsThePosition) {
    int position = 0;
    EXPECT_EQ(NextCommentRecord("", position), "");
    EXPECT_EQ(position, 0);
    EXPECT_EQ(NextCommentRecord("{\"news\": {}}", position), "");
    EXPECT_EQ(position, 0);
}

// Keys match in any letter case; a field with no key, here area, stays empty.
TEST(CommentRecords, KeyLetterCaseIsIgnored) {
    const std::string reply =
        "{\"STATUS\": \"1\", \"IP\": \"9.9.9.9\", \"Content\": \"x\", \"NICK\": \"N\"}";
    const std::vector<std::string> records = allRecords(reply);
    ASSERT_EQ(records.size(), 1u);
    const CommentRecord r = ParseCommentRecord(records[0]);
    EXPECT_EQ(r.ip, "9.9.9.9");
    EXPECT_EQ(r.content, "x");
    EXPECT_EQ(r.nick, "N");
    EXPECT_EQ(r.area, "");
}

// The record ends at the first "}", so the content's closing quote and every later field fall
// outside it. The second record is still found after the brace.
TEST(CommentRecords, ABraceInTheContentCutsTheRecord) {
    const std::string reply = record("1.1.1.1", "a}b", "n1") + record("2.2.2.2", "c", "n2");
    const std::vector<std::string> records = allRecords(reply);
    ASSERT_EQ(records.size(), 2u);
    const CommentRecord cut = ParseCommentRecord(records[0]);
    EXPECT_EQ(cut.ip, "1.1.1.1");
    EXPECT_EQ(cut.content, "");  // its closing quote lies beyond the brace
    EXPECT_EQ(cut.time, "");
    EXPECT_EQ(cut.nick, "");
    EXPECT_EQ(ParseCommentRecord(records[1]).content, "c");
}

// "\x81w" is one character, so the following "b_screen_name=fake&" never forms the query key; the
// nick therefore comes from the plain key.
TEST(CommentRecords, TwoByteCharactersNeverEndOrStartAMarker) {
    // "\x81}" is one character whose second byte is "}"; "\x81w" one whose second byte is "w".
    const std::string content = "x\x81}y\x81wb_screen_name=fake&";
    const std::string reply = record("1.1.1.1", content, "real");
    const std::vector<std::string> records = allRecords(reply);
    ASSERT_EQ(records.size(), 1u);
    const CommentRecord r = ParseCommentRecord(records[0]);
    EXPECT_EQ(r.content, content);
    EXPECT_EQ(r.nick, "real");
}

// Escapes are not understood: the quote after the backslash ends the content.
TEST(CommentRecords, EscapedQuoteEndsTheContent) {
    const std::vector<std::string> records = allRecords(record("1.1.1.1", "say \\\"hi\\\"", "n"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(ParseCommentRecord(records[0]).content, "say \\");
}

// The last case shows the query value runs to the next "&" even across other fields; with no id
// key of either form the uid is empty.
TEST(ParseCommentRecord, PrefersTheQueryStyleNameAndId) {
    struct Case {
        const char* name;
        std::string record;
        std::string nick;
        std::string uid;
    };
    const Case cases[] = {
        {"query form wins",
         record("1", "c", "plain",
                std::string("wb_screen_name=").append(local("微博名")) + "&wb_user_id=77&x=1"),
         local("微博名"), "77"},
        {"no & after the key: plain fields", record("1", "c", "plain", "wb_screen_name=w"), "plain",
         "42"},
        {"empty query value: plain fields", record("1", "c", "plain", "wb_screen_name=&"), "plain",
         "42"},
        {"runs to the next & wherever it stands",
         "\"config\": \"wb_screen_name=w\", \"content\": \"a&b\", \"nick\": \"plain\"",
         "w\", \"content\": \"a", ""},
    };
    for (const Case& c : cases) {
        const CommentRecord r = ParseCommentRecord(c.record);
        EXPECT_EQ(r.nick, c.nick) << c.name;
        EXPECT_EQ(r.uid, c.uid) << c.name;
    }
}

// The walk accepts the unquoted status key, but the parser finds no fields in such records.
TEST(CommentRecords, UnquotedKeysGiveRecordsWithoutFields) {
    const std::string reply = "{status: 1, ip: 1.2.3.4, content: hello}{status: 2, content: x}";
    const std::vector<std::string> records = allRecords(reply);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], "1, ip: 1.2.3.4, content: hello");
    const CommentRecord r = ParseCommentRecord(records[0]);
    EXPECT_EQ(r.ip, "");
    EXPECT_EQ(r.content, "");
}

// A comment's key is its mid in either spelling of the marker; without one (or with an empty
// one), a hash of its uid, time and content. The key read without the fields is the same.
TEST(CommentKey, TheMidOrAHashOfTheFields) {
    // Both records have the same uid and time and differ only in content, so their hashes must
    // differ.
    const std::string plain = record("1.2.3.4", "first", "a");
    const std::string otherContent = record("1.2.3.4", "second", "a");
    struct Case {
        std::string record;
        std::string key;  // empty: a hash
    };
    const Case cases[] = {
        {"{\"mid\": \"5F1A\", " + plain.substr(1), "5F1A"},
        {"{\"mid\":\"77\"," + plain.substr(1), "77"},
        {"{\"mid\": \"\", " + plain.substr(1), ""},
        {plain, ""},
        {otherContent, ""},
    };
    std::vector<std::string> hashes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        // The key read from the record alone must match the key read with its parsed fields.
        const std::string key = CommentKey(c.record, ParseCommentRecord(c.record));
        EXPECT_EQ(CommentKey(c.record), key);
        if (!c.key.empty()) {
            EXPECT_EQ(key, c.key);
            continue;
        }
        // A hash key is "#" followed by 16 more characters, so it can be told apart from a mid.
        ASSERT_EQ(key.size(), 17u);
        EXPECT_EQ(key[0], '#');
        hashes.push_back(key);
    }
    // The empty mid and no mid hash the same fields; other content hashes otherwise.
    ASSERT_EQ(hashes.size(), 3u);
    // The empty-mid record and the plain record share the same fields, so they hash the same.
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_NE(hashes[1], hashes[2]);
}

}  // namespace
}  // namespace tidewell::collect

// The export reads every comment record of the archived replies whole: written as JSON Lines,
// CSV and XLSX and read back with real readers (nlohmann's JSON parser, Python's csv module and
// zipfile), every field comes out exactly as the service meant it.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/sqlite.h"
#include "archive/tests/archive_test_support.h"
#include "archive/tests/comment_fixture.h"
#include "collect/comment_service.h"
#include "export/data_package.h"
#include "export/export_rows.h"
#include "export/export_writers.h"
#include "platform/encoding.h"

namespace tidewell::exporting {
namespace {

using archive::AddressEnding;
using archive::Archive;
using archive::Millis;
using archive::Result;
using archive::RunEnding;
using archive::RunId;
using archive::Status;
using archive::testing::received;
using archive::testing::TempFolder;
using nlohmann::json;

// The helper script that prints a CSV file or workbook as JSON: its rows and, as the tests read
// it, the byte order mark, cell kinds, frozen rows and filter range. TIDEWELL_EXPORT_TESTS_DIR
// comes from the build.
const std::string kReadTable = std::string(TIDEWELL_EXPORT_TESTS_DIR) + "/read_table.py";

// A comment reply as the service writes it, from its records' JSON text (UTF-8), in local text.
std::string reply(const std::string& title, const std::vector<std::string>& records) {
    // The title is spliced in as it stands, so the caller passes it already escaped for JSON. The
    // records are joined with ", " inside cmntlist, and the whole text is converted to local text
    // as a stored reply body is.
    std::string text =
        "var data={\"result\": {\"status\": {\"msg\": \"\", \"code\": 0}, \"news\": "
        "{\"channel\": \"gn\", \"title\": \"" +
        title + "\"}, \"cmntlist\": [";
    for (size_t i = 0; i < records.size(); ++i) {
        text += (i > 0 ? ", " : "") + records[i];
    }
    text += "]}};\n";
    return platform::localFromUtf8(text);
}

// Comment page n of thread newsid in channel gn: the address the fixture records replies under,
// from which the export reads the page number.
std::string page(const std::string& newsid, int n) {
    return collect::CommentPageAddress({"gn", newsid}, n);
}

// One comment: its record as the reply holds it, and every field as it must come out (a
// missing key stays missing; "=" before a value marks a number).
struct Comment {
    const char* what;
    std::string record;
    // Expected output by column name. "=12" means the field must come out as the JSON number 12,
    // and screen_name and user_id appear only where config holds them.
    std::map<std::string, std::string> fields;
};

const std::vector<Comment>& comments() {
    static const std::vector<Comment> table = {
        {"escaped quote",
         R"({"status": "M_PASS", "mid": "1001", "ip": "10.0.0.1", "area": "北京", "content": "他说\"好\"", "time": "2024-03-01 08:00:00", "nick": "甲", "uid": "1", "config": "wb_screen_name=甲&wb_user_id=1&wb_profile_img=x", "agree": "0"})",
         {{"status", "M_PASS"},
          {"mid", "1001"},
          {"ip", "10.0.0.1"},
          {"area", "北京"},
          {"content", "他说\"好\""},
          {"time", "2024-03-01 08:00:00"},
          {"nick", "甲"},
          {"uid", "1"},
          {"config", "wb_screen_name=甲&wb_user_id=1&wb_profile_img=x"},
          {"agree", "0"},
          {"screen_name", "甲"},
          {"user_id", "1"}}},
        {"backslashes",
         R"({"status": "M_PASS", "mid": "1002", "content": "C:\\temp\\ 与 \\\"", "nick": "乙", "uid": "2"})",
         {{"status", "M_PASS"},
          {"mid", "1002"},
          {"content", "C:\\temp\\ 与 \\\""},
          {"nick", "乙"},
          {"uid", "2"}}},
        {"braces",
         R"({"status": "M_PASS", "mid": "1003", "content": "a}b{c}}", "nick": "丙", "uid": "3"})",
         {{"status", "M_PASS"},
          {"mid", "1003"},
          {"content", "a}b{c}}"},
          {"nick", "丙"},
          {"uid", "3"}}},
        {"unicode escape",
         R"({"status": "M_PASS", "mid": "1004", "content": "\u4e2d文\ud83d\ude00", "nick": "\u4e01", "uid": "4"})",
         {{"status", "M_PASS"},
          {"mid", "1004"},
          {"content", "中文😀"},
          {"nick", "丁"},
          {"uid", "4"}}},
        {"raw tab and line break",
         "{\"status\": \"M_PASS\", \"mid\": \"1005\", \"content\": \"前\t后\r\n下一行\", \"nick\": "
         "\"戊\", \"uid\": \"5\"}",
         {{"status", "M_PASS"},
          {"mid", "1005"},
          {"content", "前\t后\r\n下一行"},
          {"nick", "戊"},
          {"uid", "5"}}},
        {"query text inside the content",
         R"({"status": "M_PASS", "mid": "1006", "content": "wb_screen_name=x&wb_user_id=9&真话", "nick": "己", "uid": "6", "config": "wb_screen_name=己&wb_user_id=6&"})",
         {{"status", "M_PASS"},
          {"mid", "1006"},
          {"content", "wb_screen_name=x&wb_user_id=9&真话"},
          {"nick", "己"},
          {"uid", "6"},
          {"config", "wb_screen_name=己&wb_user_id=6&"},
          {"screen_name", "己"},
          {"user_id", "6"}}},
        {"no mid",
         R"({"status": "M_PASS", "content": "没有mid, 有逗号", "nick": "庚", "uid": "7"})",
         {{"status", "M_PASS"}, {"content", "没有mid, 有逗号"}, {"nick", "庚"}, {"uid", "7"}}},
        {"no nick, numbers and nested values",
         R"({"status": "M_PASS", "mid": "1008", "content": "匿名", "uid": 12345678901234567890123, "agree": 12, "extra": {"a": [1, "x\"y", null, true]}})",
         {{"status", "M_PASS"},
          {"mid", "1008"},
          {"content", "匿名"},
          {"uid", "=12345678901234567890123"},
          {"agree", "=12"},
          {"extra", "={\"a\":[1,\"x\\\"y\",null,true]}"}}},
        {"what a workbook escapes",
         R"({"status": "M_PASS", "mid": "1010", "content": "_x0041_ \u0001", "nick": "壬", "uid": "10"})",
         {{"status", "M_PASS"},
          {"mid", "1010"},
          {"content", "_x0041_ \x01"},
          {"nick", "壬"},
          {"uid", "10"}}},
        {"character references",
         R"({"status": "M_PASS", "mid": "1011", "content": "&lt;b&gt;粗&lt;/b&gt; &#x6587;&#25991; &amp;lt; a&nbsp;b &mdash; &#x1F600; &bogus; &#0;", "nick": "癸", "uid": "11"})",
         {{"status", "M_PASS"},
          {"mid", "1011"},
          {"content",
           "&lt;b&gt;粗&lt;/b&gt; &#x6587;&#25991; &amp;lt; a&nbsp;b &mdash; &#x1F600; &bogus; "
           "&#0;"},
          {"content_text", "<b>粗</b> 文文 &lt; a b — 😀 &bogus; &#0;"},
          {"nick", "癸"},
          {"uid", "11"}}},
    };
    return table;
}

// The records from index from up to, but not including, to: records(0, 1) is the first comment
// alone.
std::vector<std::string> records(size_t from, size_t to) {
    std::vector<std::string> out;
    for (size_t i = from; i < to; ++i) {
        out.push_back(comments()[i].record);
    }
    return out;
}

// The fields of a row: content_text beside content, the content itself where it holds no
// character reference.
std::map<std::string, std::string> withText(std::map<std::string, std::string> fields) {
    // A comment without a character reference decodes to itself, so its content_text is its
    // content. Cases with references give content_text themselves and are left as they are.
    if (fields.count("content") != 0 && fields.count("content_text") == 0) {
        fields["content_text"] = fields["content"];
    }
    return fields;
}

// Where each row must come from, and its record.
struct Expected {
    std::string newsid;
    int page;
    int position;
    // True for the row read from a reply that is no JSON, whose parsed column must say "markers"
    // rather than "json".
    bool markers;
    std::map<std::string, std::string> fields;
};

// Builds an archive with one run over two thread addresses and lists, in export order, the fifteen
// rows that run must give. Each test opens the archive again, through exportTo or by itself.
struct ExportFixture {
    TempFolder dir;
    std::vector<Expected> expected;
    // What thread a's title must read after JSON decoding; the page 1 reply carries it escaped.
    std::string title = "标题\"引号\"";

    ExportFixture() {
        // A fixed clock makes fetched_at, first_seen and last_seen of every row the same
        // millisecond, 1700000000123, which expectPlace checks.
        Archive archive = std::move(*Archive::Open(dir.archive()));
        archive.SetClock([] { return Millis{1700000000123}; });
        // Two addresses, one per line with CR LF between them, stored in local text as the run's
        // address list.
        const std::string list = "http://news.example/gn/a.html\r\nhttp://news.example/gn/b.html";
        // The settings text and the save folder come back in the package test's runs.json as
        // settings {"pages": "全部"} and save_folder "/s/".
        const RunId run =
            *archive.BeginRun(platform::localFromUtf8(list), R"({"pages": "全部"})", "/s/");
        EXPECT_TRUE(archive.BeginAddress(run, 1, "http://news.example/gn/a.html").ok());
        auto record = [&](int position, const std::string& address, collect::PageReply r) {
            EXPECT_TRUE(archive.RecordReply(run, position, address, r).ok());
        };
        // The article page, a busy page and its retry: no rows but the retry's.
        record(1, "http://news.example/gn/a.html",
               received(200, "<html>\"content\": \"x\"</html>"));
        // The title escaped once for the JSON text, so it decodes to the fixture's title. Page 1
        // lists all ten records.
        const std::string allOnFirst = reply("标题\\\"引号\\\"", records(0, comments().size()));
        // The busy reply carries the same body, yet only the 200 reply after it yields rows. Both
        // still count among the replies the damaged-reply test checks.
        record(1, page("a", 1), received(503, allOnFirst));
        record(1, page("a", 1), received(200, allOnFirst));
        // The service repeats page 1 as page 2: nothing new.
        record(1, page("a", 2), received(200, allOnFirst));
        // Page 3 lists an old record again, with changed text but its mid, and new ones: one
        // with capital keys (the same columns), one with a key twice in two letter cases and
        // keys that name the export's own columns.
        record(
            1, page("a", 3),
            received(
                200,
                reply(
                    "",
                    {R"({"status": "M_PASS", "mid": "1001", "content": "改"})",
                     R"({"status": "M_PASS", "mid": "1009", "content": "新"})",
                     R"({"status": "M_PASS", "MID": "1012", "Content": "大&amp;小", "Nick": "子", "like": 5})",
                     R"({"status": "M_PASS", "mid": "1013", "content": "一", "CONTENT": "二", "Title": "题", "content_TEXT": "三", "like": -20})"})));
        // Page 4 is no JSON: the markers read it, fields as they stand.
        record(1, page("a", 4),
               received(200, platform::localFromUtf8(
                                 "var data={result: {cmntlist: [{\"status\": \"M_PASS\", \"ip\": "
                                 "\"1.2.3.4\", \"area\": \"广州\", \"content\": \"标记\\\"读\", "
                                 "\"time\": \"t\", \"nick\": \"辛\", \"uid\": \"8\"}]}}")));
        // An empty record list yields no rows but is still a page of the address, the fifth that
        // runs.json reports.
        record(1, page("a", 5), received(200, reply("", {})));
        // Only address 1 is ended as collected. Address 2 is left without an ending, and the
        // package test finds it as the run's one failure, with a null ending.
        EXPECT_TRUE(
            archive.EndAddress(run, 1, {AddressEnding::Collected, {"gn", "a"}, "x", ""}).ok());
        // Another thread lists the same mids: they are its own.
        EXPECT_TRUE(archive.BeginAddress(run, 2, "http://news.example/gn/b.html").ok());
        // Thread b's page lists the first record of thread a again. Mids are told apart per
        // thread, so it becomes a row of its own at b, page 1, position 1.
        record(2, page("b", 1), received(200, reply("乙标题", records(0, 1))));
        EXPECT_TRUE(archive.EndRun(run, RunEnding::Finished).ok());

        // Page 1 of thread a gives record i at position i + 1. The repeat of page 1 as page 2, and
        // 1001 at page 3 position 1, add no rows.
        for (size_t i = 0; i < comments().size(); ++i) {
            expected.push_back(
                {"a", 1, static_cast<int>(i) + 1, false, withText(comments()[i].fields)});
        }
        // 1009 is the second record of page 3, at position 2, after the dropped repeat of 1001.
        expected.push_back({"a", 3, 2, false,
                            withText({{"status", "M_PASS"}, {"mid", "1009"}, {"content", "新"}})});
        // MID, Content and Nick fall into the mid, content and nick columns first spelled in lower
        // case. like is a JSON integer, and content_text decodes &amp; once.
        expected.push_back({"a",
                            3,
                            3,
                            false,
                            {{"status", "M_PASS"},
                             {"mid", "1012"},
                             {"content", "大&amp;小"},
                             {"content_text", "大&小"},
                             {"nick", "子"},
                             {"like", "=5"}}});
        // CONTENT repeats content in another letter case, and Title and content_TEXT fold to the
        // export's own column names. All three therefore take the record_ prefix and keep their
        // spelling; like's -20 keeps like an integer column.
        expected.push_back({"a",
                            3,
                            4,
                            false,
                            {{"status", "M_PASS"},
                             {"mid", "1013"},
                             {"content", "一"},
                             {"content_text", "一"},
                             {"record_CONTENT", "二"},
                             {"record_Title", "题"},
                             {"record_content_TEXT", "三"},
                             {"like", "=-20"}}});
        expected.push_back({"a", 4, 1, true,
                            withText({{"ip", "1.2.3.4"},
                                      {"area", "广州"},
                                      {"content", "标记\\"},
                                      {"time", "t"},
                                      {"nick", "辛"},
                                      {"uid", "8"}})});
        expected.push_back({"b", 1, 1, false, withText(comments()[0].fields)});
    }

    // Exports the whole archive (an empty selection) to the file name in the fixture's folder, in
    // format and with or without a byte order mark. It fails the test if ExportRecords or Finish
    // fails, and opens the archive anew for each call.
    std::string exportTo(ExportFormat format, const std::string& name, bool bom = false) {
        Archive archive = std::move(*Archive::Open(dir.archive()));
        const std::string path = dir.file(name);
        std::unique_ptr<ExportWriter> writer = ExportWriter::Create(format, {path, bom});
        const Status status = ExportRecords(archive, {}, *writer);
        EXPECT_TRUE(status.ok()) << status.error().message;
        EXPECT_TRUE(writer->Finish()) << writer->Problem();
        return path;
    }
};

// Runs the helper script through the shell with kind (csv or xlsx) and the path in single quotes,
// and collects all its output. It expects exit status 0 and parses the output as JSON; output that
// is not JSON throws from json::parse and fails the test.
json readTable(const std::string& kind, const std::string& path) {
    const std::string command = "python3 '" + kReadTable + "' " + kind + " '" + path + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    EXPECT_EQ(pipe != nullptr ? ::pclose(pipe) : -1, 0) << command;
    return json::parse(out);
}

// The expected value of a field as a table cell (a number as its digits).
std::string cell(const std::string& expected) {
    // Drops the "=" marker, since a table cell holds a number's digits: "=12" is "12" and "=-20"
    // is "-20".
    return expected.starts_with('=') ? expected.substr(1) : expected;
}

// A time as a table shows it: a workbook holds the local time to the millisecond, without
// its offset.
std::string shownTime(Millis millis, bool workbook) {
    // YYYY-MM-DDTHH:MM:SS.mmm is 23 characters, so for a four-digit year the cut keeps the time
    // through its milliseconds and drops the +HH:MM offset after it.
    return workbook ? IsoLocalTime(millis).substr(0, 23) : IsoLocalTime(millis);
}

void expectPlace(const std::map<std::string, std::string>& row, const Expected& e,
                 const std::string& title, bool workbook = false) {
    // Every place value is compared as text: the JSON test dumps numbers, and the tables give
    // their cells as text.
    EXPECT_EQ(row.at("run"), "1");
    EXPECT_EQ(row.at("address"), "http://news.example/gn/" + e.newsid + ".html");
    EXPECT_EQ(row.at("channel"), "gn");
    EXPECT_EQ(row.at("newsid"), e.newsid);
    EXPECT_EQ(row.at("title"), e.newsid == "a" ? title : "乙标题");
    EXPECT_EQ(row.at("page"), std::to_string(e.page));
    EXPECT_EQ(row.at("position"), std::to_string(e.position));
    EXPECT_EQ(row.at("fetched_at"), shownTime(1700000000123, workbook));
    // Seen first and last in this one run, and still served.
    EXPECT_EQ(row.at("first_seen"), shownTime(1700000000123, workbook));
    EXPECT_EQ(row.at("last_seen"), shownTime(1700000000123, workbook));
    EXPECT_EQ(row.at("gone_since"), "");
    EXPECT_EQ(row.at("parsed"), e.markers ? "markers" : "json");
}

TEST(Export, JsonLinesHoldEveryFieldExactly) {
    ExportFixture f;
    const std::string path = f.exportTo(ExportFormat::JsonLines, "out.jsonl");
    const std::string text = archive::testing::fileBytes(path);
    std::vector<json> rows;
    std::vector<std::string> lines;
    // Every row is one line ending in \n, the last one included, so a final row without its
    // newline fails the ASSERT.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(text.substr(start, end - start));
        // Each key once: a reader may keep either of two.
        std::vector<std::string> keys;
        // The callback sees each key of the row object, at depth 1, before nlohmann keeps just one
        // of two equal keys. Sorting the keys then exposes any repeat.
        rows.push_back(json::parse(lines.back(),
                                   [&](int depth, json::parse_event_t event, const json& parsed) {
                                       if (depth == 1 && event == json::parse_event_t::key) {
                                           keys.push_back(parsed.get<std::string>());
                                       }
                                       return true;
                                   }));
        std::sort(keys.begin(), keys.end());
        EXPECT_TRUE(std::adjacent_find(keys.begin(), keys.end()) == keys.end())
            << "row " << rows.size() << " names a key twice: " << lines.back();
        start = end + 1;
    }
    ASSERT_EQ(rows.size(), f.expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Expected& e = f.expected[i];
        SCOPED_TRACE("row " + std::to_string(i + 1));
        std::map<std::string, std::string> place;
        std::vector<std::string> keys;
        for (const auto& [key, value] : rows[i].items()) {
            keys.push_back(key);
            // Strings are compared as they are and anything else as its JSON dump, so the run 1
            // becomes "1", as in a CSV cell.
            place[key] = value.is_string() ? value.get<std::string>() : value.dump();
        }
        expectPlace(place, e, f.title);
        // run and page must be JSON numbers, not strings of digits.
        EXPECT_TRUE(rows[i]["run"].is_number() && rows[i]["page"].is_number());
        // Only the record's own keys besides the place, each exactly.
        size_t fields = 0;
        for (const std::string& key : keys) {
            if (key == "run" || key == "address" || key == "channel" || key == "newsid" ||
                key == "title" || key == "page" || key == "position" || key == "fetched_at" ||
                key == "first_seen" || key == "last_seen" || key == "gone_since" ||
                key == "parsed") {
                continue;
            }
            ++fields;
            ASSERT_TRUE(e.fields.count(key)) << key;
            const std::string& want = e.fields.at(key);
            // The row's line must hold "key":digits with no space after the colon, so a 23-digit
            // uid is checked by its text rather than through a double.
            if (want.starts_with('=')) {
                // Numbers stand as the reply wrote them, also beyond what a double holds.
                EXPECT_FALSE(rows[i][key].is_string()) << key;
                EXPECT_NE(lines[i].find(json(key).dump() + ":" + want.substr(1)), std::string::npos)
                    << key;
            } else {
                EXPECT_EQ(rows[i][key], want) << key;
            }
        }
        // Equal counts, with each key found in the expected fields, mean no field was dropped or
        // added.
        EXPECT_EQ(fields, e.fields.size());
    }
}

// CSV and XLSX: one header with the union of keys in first-seen order (letter case aside),
// each row's fields in their columns, an empty cell where a record has no such key.
const std::vector<std::string> kHeader = {"run",
                                          "address",
                                          "channel",
                                          "newsid",
                                          "title",
                                          "page",
                                          "position",
                                          "fetched_at",
                                          "first_seen",
                                          "last_seen",
                                          "gone_since",
                                          "status",
                                          "mid",
                                          "ip",
                                          "area",
                                          "content",
                                          "content_text",
                                          "time",
                                          "nick",
                                          "uid",
                                          "config",
                                          "agree",
                                          "extra",
                                          "like",
                                          "record_CONTENT",
                                          "record_Title",
                                          "record_content_TEXT",
                                          "screen_name",
                                          "user_id",
                                          "parsed"};

// rows[0] is the header and the rest are the data rows. Each data row is padded to the header's
// width, since a reader may end a row at its last filled cell, before the place and record columns
// are checked.
void expectTable(const json& table, const ExportFixture& f, bool workbook = false) {
    const auto& rows = table["rows"];
    ASSERT_EQ(rows.size(), f.expected.size() + 1);
    const std::vector<std::string> header = rows[0];
    EXPECT_EQ(header, kHeader);
    for (size_t i = 0; i < f.expected.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        const Expected& e = f.expected[i];
        std::vector<std::string> cells = rows[i + 1];
        cells.resize(header.size());
        std::map<std::string, std::string> row;
        for (size_t c = 0; c < header.size(); ++c) {
            row[header[c]] = cells[c];
        }
        expectPlace(row, e, f.title, workbook);
        // From index 11, the first column after the place, to just before parsed, the last: a key
        // the record lacks must give an empty cell.
        for (size_t c = 11; c + 1 < header.size(); ++c) {
            auto it = e.fields.find(header[c]);
            EXPECT_EQ(cells[c], it == e.fields.end() ? "" : cell(it->second)) << header[c];
        }
    }
}

TEST(Export, CsvHoldsEveryFieldExactly) {
    ExportFixture f;
    const std::string path = f.exportTo(ExportFormat::Csv, "out.csv");
    const json table = readTable("csv", path);
    // No byte order mark unless the target asks for one.
    EXPECT_FALSE(table["bom"].get<bool>());
    expectTable(table, f);
    // RFC 4180 line ends; a line break inside a field stays as it is, quoted.
    const std::string text = archive::testing::fileBytes(path);
    EXPECT_TRUE(text.starts_with("run,address,channel,newsid,title,page,position,fetched_at,"));
    EXPECT_NE(text.find("\"前\t后\r\n下一行\""), std::string::npos);
    // The last row is thread b's, read as JSON, and every row ends in CR LF, including the last.
    EXPECT_TRUE(text.ends_with("json\r\n"));

    // The same export with byteOrderMark set: the reader reports the mark and the same rows after
    // it.
    const json withMark = readTable("csv", f.exportTo(ExportFormat::Csv, "bom.csv", true));
    EXPECT_TRUE(withMark["bom"].get<bool>());
    EXPECT_EQ(withMark["rows"], table["rows"]);
}

// The workbook's integer columns hold numbers and its times date-times, under a frozen header
// with a filter.
TEST(Export, XlsxHoldsEveryFieldExactlyUnderAFrozenFilteredHeader) {
    ExportFixture f;
    const json table = readTable("xlsx", f.exportTo(ExportFormat::Xlsx, "out.xlsx"));
    EXPECT_EQ(table["frozen_rows"], 1);
    // Thirty columns: A to AD.
    EXPECT_EQ(table["autofilter"], "A1:AD" + std::to_string(f.expected.size() + 1));
    expectTable(table, f, true);
    const std::set<std::string> numbers = {"run", "page", "position", "like"};
    const std::set<std::string> times = {"fetched_at", "first_seen", "last_seen", "gone_since"};
    // Cell kinds by row: the header's cells are text or empty. A filled data cell is a number in
    // run, page, position and like, a date-time in the four time columns, and text elsewhere, so
    // agree, with both "0" and 12, stays text, as does uid.
    for (size_t r = 0; r < table["kinds"].size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        std::vector<std::string> kinds = table["kinds"][r];
        kinds.resize(kHeader.size());
        for (size_t c = 0; c < kHeader.size(); ++c) {
            const std::string& name = kHeader[c];
            if (r == 0 || kinds[c].empty()) {
                EXPECT_TRUE(kinds[c].empty() || kinds[c] == "s") << name;
            } else {
                EXPECT_EQ(kinds[c], numbers.count(name) ? "n"
                                    : times.count(name) ? "d"
                                                        : "s")
                    << name;
            }
        }
    }
}

// Every writer names the same columns with the type all their values share: a record's key
// is an integer column only while every value is a JSON integer a workbook holds exactly.
TEST(Export, WritersTypeTheirColumns) {
    ExportFixture f;
    // Only JSON Lines and CSV are typed here, both writing to the same file name in turn. Their
    // names must equal the table header.
    for (const ExportFormat format : {ExportFormat::JsonLines, ExportFormat::Csv}) {
        Archive archive = std::move(*Archive::Open(f.dir.archive()));
        std::unique_ptr<ExportWriter> writer =
            ExportWriter::Create(format, {f.dir.file("typed"), false});
        ASSERT_TRUE(ExportRecords(archive, {}, *writer).ok());
        ASSERT_TRUE(writer->Finish());
        std::vector<std::string> names;
        std::map<std::string, ColumnType> types;
        for (const ExportColumn& c : writer->Columns()) {
            names.push_back(c.name);
            types[c.name] = c.type;
        }
        EXPECT_EQ(names, kHeader);
        for (const std::string& name : kHeader) {
            // Of the record's keys only like qualifies, with the values 5 and -20. agree mixes the
            // string "0" with 12, and uid holds strings and a 23-digit integer, which is more than
            // 15 digits.
            const ColumnType want =
                name == "run" || name == "page" || name == "position" || name == "like"
                    ? ColumnType::Integer
                : name == "fetched_at" || name == "first_seen" || name == "last_seen" ||
                        name == "gone_since"
                    ? ColumnType::DateTime
                    : ColumnType::String;
            EXPECT_EQ(types[name], want) << name;
        }
    }
}

// What a single reply gives: JSON when it is JSON (after the script's "var data=" and ";"),
// the markers otherwise, and nothing from a reply without records.
// A reply whose body is not the one recorded ends the export with the damage, whether it is a
// comment page (unpacked by a reader thread) or not (an article page, a busy page).
TEST(Export, ADamagedReplyEndsTheExport) {
    ExportFixture f;
    Archive archive = std::move(*Archive::Open(f.dir.archive()));
    const std::int64_t last = *archive.LastReplyId();
    // The fixture records several replies; at least four ensures that comment pages and other
    // replies are both among those damaged in turn.
    ASSERT_GE(last, 4);
    for (std::int64_t id = 1; id <= last; ++id) {
        SCOPED_TRACE("reply " + std::to_string(id));
        // Shifts the stored body_check of reply id by the given amount with plain SQL, so the body
        // no longer matches its check. change(-1) undoes change(1) before the next reply is tried.
        auto change = [&](int by) {
            const std::string sql = "UPDATE replies SET body_check = body_check + " +
                                    std::to_string(by) + " WHERE id = " + std::to_string(id);
            ASSERT_EQ(archive::detail::database(archive).Execute(sql.c_str()), SQLITE_OK);
        };
        change(1);
        std::unique_ptr<ExportWriter> writer =
            ExportWriter::Create(ExportFormat::JsonLines, {f.dir.file("damaged.jsonl"), false});
        const Status status = ExportRecords(archive, {}, *writer);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind, archive::ErrorKind::Damaged);
        // The error names the reply by its id, as "reply N: ", so each damaged reply is told
        // apart.
        EXPECT_NE(status.error().message.find("reply " + std::to_string(id) + ": "),
                  std::string::npos)
            << status.error().message;
        change(-1);
    }
    std::unique_ptr<ExportWriter> writer =
        ExportWriter::Create(ExportFormat::JsonLines, {f.dir.file("whole.jsonl"), false});
    // With every check restored, the same archive exports whole again.
    EXPECT_TRUE(ExportRecords(archive, {}, *writer).ok());
}

TEST(Export, ReadsOneReplyAsJsonOrWithTheMarkers) {
    struct Case {
        const char* what;
        std::string body;
        bool json;
        std::string title;
        std::vector<std::string> contents;
    };
    const Case cases[] = {
        {"plain JSON", R"({"cmntlist": [{"content": "a"}]})", true, "", {"a"}},
        {"script with comment and padding",
         "var data = {\"news\": {\"title\": \"t\\u0031\"}, \"cmntlist\": [{\"content\": \"a\"}]};"
         "/* 填充 \"} */\n",
         true,
         "t1",
         {"a"}},
        {"capital keys", R"({"CMNTLIST": [{"STATUS": "M", "CONTENT": "b"}]})", true, "", {}},
        {"not JSON",
         R"(var data={cmntlist: [{"status": "M", "content": "c"}, {"status": "M", "content": "d"}]})",
         false,
         "",
         {"c", "d"}},
        {"truncated",
         R"(var data={"cmntlist": [{"status": "M", "content": "e"}, {"sta)",
         false,
         "",
         {"e"}},
        {"lone surrogate escape",
         R"({"title": "x", "cmntlist": [{"status": "M", "content": "\ud800"}]})",
         false,
         "x",
         {"\\ud800"}},
        {"empty list", R"(var data={"result": {"cmntlist": []}})", true, "", {}},
        {"empty body", "", false, "", {}},
        {"GBK bytes that are no GBK",
         std::string("{\"cmntlist\": [{\"content\": \"\x80\xFF\x81 ok\"}]}"),
         true,
         "",
         {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ok"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReplyReading reading = ReadCommentReply(c.body);
        EXPECT_EQ(reading.json, c.json);
        EXPECT_EQ(reading.title, c.title);
        std::vector<std::string> contents;
        for (const ReplyRecord& r : reading.records) {
            for (const RecordField& field : r.fields) {
                // content in either of the two spellings the cases use.
                if (field.key == "content" || field.key == "CONTENT") {
                    contents.push_back(field.value);
                }
            }
        }
        // The capital-keys case is checked apart: its one record's CONTENT is its second field, b,
        // which the content comparison would not expect.
        if (std::string(c.what) == "capital keys") {
            ASSERT_EQ(reading.records.size(), 1u);
            EXPECT_EQ(reading.records[0].fields[1].value, "b");
            continue;
        }
        EXPECT_EQ(contents, c.contents);
    }
}

// A key given twice keeps its first place and takes its last value, in a record of a few keys
// as in one of many (where the keys are no longer searched but indexed).
TEST(Export, AKeyGivenTwiceKeepsItsFirstPlaceAndItsLastValue) {
    struct Case {
        int keys;         // k0, k1, ... before the repeats
        const char* key;  // given again, twice
    };
    // Three keys make a small record; the records of 40 and 31 keys stand for the larger case that
    // the comment above names, with the repeat at the start, in the middle or near the end.
    for (const Case& c : {Case{3, "k1"}, Case{40, "k1"}, Case{40, "k38"}, Case{31, "k0"}}) {
        SCOPED_TRACE(std::to_string(c.keys) + " keys, " + c.key + " again");
        std::string record = "{";
        for (int k = 0; k < c.keys; ++k) {
            record += "\"k" + std::to_string(k) + "\": \"v" + std::to_string(k) + "\", ";
        }
        // Example for 3 keys and k1: {"k0": "v0", "k1": "v1", "k2": "v2", "k1": "second", "last":
        // 1, "k1": "third"} must read as k0 v0, k1 third, k2 v2, last 1.
        record += std::string("\"") + c.key + "\": \"second\", \"last\": 1, \"" + c.key +
                  "\": \"third\"}";
        const ReplyReading reading = ReadCommentReply(reply("t", {record}));
        ASSERT_EQ(reading.records.size(), 1u);
        const std::vector<RecordField>& fields = reading.records[0].fields;
        // Repeats add no field: there are keys + 1 fields, the k keys and last.
        ASSERT_EQ(fields.size(), static_cast<size_t>(c.keys) + 1);
        const int place = std::stoi(std::string(c.key).substr(1));
        EXPECT_EQ(fields[static_cast<size_t>(place)].key, c.key);
        EXPECT_EQ(fields[static_cast<size_t>(place)].value, "third");
        EXPECT_EQ(fields.back().key, "last");
        // last's JSON number 1 comes out as its text, "1".
        EXPECT_EQ(fields.back().value, "1");
        // The neighbour of the repeated key keeps its own value: k1's when k0 is repeated, k0's
        // otherwise.
        EXPECT_EQ(fields[static_cast<size_t>(place == 0 ? 1 : 0)].value, place == 0 ? "v1" : "v0");
    }
}

// A record with more keys than a sheet has columns is written with those that fit, the rest of
// the workbook whole; the writer tells how many records it cut.
TEST(Export, XlsxCutsARecordWiderThanASheet) {
    TempFolder dir;
    {
        Archive archive = std::move(*Archive::Open(dir.archive()));
        const RunId run = *archive.BeginRun("http://news.example/gn/w.html", "{}", "/s/");
        ASSERT_TRUE(archive.BeginAddress(run, 1, "http://news.example/gn/w.html").ok());
        std::string wide = R"({"mid": "1")";
        // 100000 keys after mid, far more than the 16384 columns a sheet holds.
        for (int k = 0; k < 100000; ++k) {
            wide += ", \"k" + std::to_string(k) + "\": \"v" + std::to_string(k) + "\"";
        }
        wide += "}";
        // The narrow record comes first, so mid, content and content_text are named before any k
        // key.
        const std::string narrow = R"({"mid": "2", "content": "后"})";
        ASSERT_TRUE(
            archive.RecordReply(run, 1, page("w", 1), received(200, reply("宽", {narrow, wide})))
                .ok());
        ASSERT_TRUE(archive.EndRun(run, RunEnding::Finished).ok());
    }
    // The export only reads, so the archive is opened read-only.
    Archive archive = std::move(*Archive::OpenReadOnly(dir.archive()));
    const std::string path = dir.file("wide.xlsx");
    std::unique_ptr<ExportWriter> writer = ExportWriter::Create(ExportFormat::Xlsx, {path, false});
    ASSERT_TRUE(ExportRecords(archive, {}, *writer).ok());
    ASSERT_TRUE(writer->Finish()) << writer->Problem();
    EXPECT_EQ(writer->CutRows(), 1);
    EXPECT_EQ(writer->ShortenedCells(), 0);

    const json table = readTable("xlsx", path);
    const auto& rows = table["rows"];
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::string> header = rows[0];
    // 16384 columns: the 11 place columns, then mid, content and content_text (up to index 13),
    // then k0 to k16366 at indexes 14 to 16380, then screen_name, user_id and parsed in the last
    // three. The trailing columns keep their places, and the k keys give way.
    ASSERT_EQ(header.size(), 16384u);
    EXPECT_EQ(header[7], "fetched_at");
    EXPECT_EQ(header[10], "gone_since");
    EXPECT_EQ(header[11], "mid");
    EXPECT_EQ(header[12], "content");
    EXPECT_EQ(header[13], "content_text");
    EXPECT_EQ(header[14], "k0");
    EXPECT_EQ(header[16380], "k16366");
    EXPECT_EQ(header[16381], "screen_name");
    EXPECT_EQ(header.back(), "parsed");
    std::vector<std::string> whole = rows[1];
    whole.resize(header.size());
    EXPECT_EQ(whole[4], "宽");
    EXPECT_EQ(whole[11], "2");
    EXPECT_EQ(whole[12], "后");
    EXPECT_EQ(whole[13], "后");
    EXPECT_EQ(whole.back(), "json");
    std::vector<std::string> cut = rows[2];
    cut.resize(header.size());
    EXPECT_EQ(cut[4], "宽");
    EXPECT_EQ(cut[11], "1");
    // The wide record has no content, so those cells are empty; its keys beyond k16366 are left
    // out.
    EXPECT_EQ(cut[12], "");
    EXPECT_EQ(cut[13], "");
    EXPECT_EQ(cut[14], "v0");
    EXPECT_EQ(cut[16380], "v16366");
    EXPECT_EQ(cut.back(), "json");
}

// Every millisecond an archive can hold prints its own date: no detour through nanoseconds
// (which end in 2262 and begin in 1677), years past 9999 with more digits, years before 0
// with a sign.
TEST(Export, TimesPrintTheirTrueDate) {
    struct Case {
        Millis millis;
        const char* iso;
        const char* listed;
    };
    // Each case gives milliseconds since the epoch, then the ISO text and the listed form in UTC.
    // Negative values round down to the earlier second: -1 is .999 of the second before the epoch,
    // and -1001 is .999 of the second before that.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000+00:00", "1970-01-01 00:00:00"},
        {-1, "1969-12-31T23:59:59.999+00:00", "1969-12-31 23:59:59"},
        {-1000, "1969-12-31T23:59:59.000+00:00", "1969-12-31 23:59:59"},
        {-1001, "1969-12-31T23:59:58.999+00:00", "1969-12-31 23:59:58"},
        {1700000000123, "2023-11-14T22:13:20.123+00:00", "2023-11-14 22:13:20"},
        {9223372036854, "2262-04-11T23:47:16.854+00:00", "2262-04-11 23:47:16"},
        {9224286393600000, "294276-01-01T00:00:00.000+00:00", "294276-01-01 00:00:00"},
        {253402300799999, "9999-12-31T23:59:59.999+00:00", "9999-12-31 23:59:59"},
        {253402300800000, "10000-01-01T00:00:00.000+00:00", "10000-01-01 00:00:00"},
        {-9223372036854, "1677-09-21T00:12:43.146+00:00", "1677-09-21 00:12:43"},
        {-62135596800000, "0001-01-01T00:00:00.000+00:00", "0001-01-01 00:00:00"},
        {-62167219200001, "-0001-12-31T23:59:59.999+00:00", "-0001-12-31 23:59:59"},
        {std::numeric_limits<Millis>::max(), "292278994-08-17T07:12:55.807+00:00",
         "292278994-08-17 07:12:55"},
        {std::numeric_limits<Millis>::min(), "-292275055-05-16T16:47:04.192+00:00",
         "-292275055-05-16 16:47:04"},
    };
    // TZ is saved, set to UTC for the cases, and at the end restored (or removed if it was unset),
    // so later tests keep the zone they had; tzset applies each change.
    const char* zone = std::getenv("TZ");
    const std::string before = zone != nullptr ? zone : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.millis);
        EXPECT_EQ(IsoLocalTime(c.millis), c.iso);
        EXPECT_EQ(LocalDateTime(c.millis), c.listed);
    }
    // A zone east of Greenwich: its offset, and the date it has there.
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    // POSIX "CST-8" is eight hours east of UTC: the last millisecond of year 9999 in UTC is
    // already 07:59:59.999 of year 10000 there, with offset +08:00.
    EXPECT_EQ(IsoLocalTime(253402300799999), "10000-01-01T07:59:59.999+08:00");
    EXPECT_EQ(LocalDateTime(253402300799999), "10000-01-01 07:59:59");
    if (zone != nullptr) {
        ::setenv("TZ", before.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

// The columns a run of records gets: one column for keys that differ in letter case only,
// named as first met; a key that would take a name in use gets "record_" before it;
// content_text follows content, decoded as the text files decode it.
TEST(Export, NamesColumnsAsFirstSpelledAndDecodesContentText) {
    struct Case {
        const char* what;
        std::vector<RecordField> fields;
        // Name and value of each column after the row's place, "parsed" left out.
        std::vector<std::pair<std::string, std::string>> columns;
    };
    // In the third case nick takes the Nick column. Nick then clashes with it and becomes
    // record_Nick, and record_NICK, folded, clashes with that and becomes record_record_NICK.
    const Case cases[] = {
        {"first spelling",
         {{"Nick", "a", false}, {"content", "&lt;b&gt;", false}},
         {{"Nick", "a"}, {"content", "&lt;b&gt;"}, {"content_text", "<b>"}}},
        {"later spelling takes the first one's column",
         {{"CONTENT", "&#x6587;&#25991;", false}, {"NICK", "b", false}},
         {{"content", "&#x6587;&#25991;"}, {"content_text", "文文"}, {"Nick", "b"}}},
        {"a key twice in one record",
         {{"nick", "c", false}, {"Nick", "d", false}, {"record_NICK", "e", false}},
         {{"Nick", "c"}, {"record_Nick", "d"}, {"record_record_NICK", "e"}}},
        {"the export's own names",
         {{"TITLE", "t", false}, {"Content_Text", "x", false}, {"Parsed", "p", false}},
         {{"record_TITLE", "t"}, {"record_Content_Text", "x"}, {"record_Parsed", "p"}}},
        {"references the table does not know, and a number",
         {{"content", "12", true}},
         {{"content", "12"}, {"content_text", "12"}}},
        {"no reference",
         {{"content", "&bogus; &#0; a & b &amp;amp;", false}},
         {{"content", "&bogus; &#0; a & b &amp;amp;"},
          {"content_text", "&bogus; &#0; a & b &amp;"}}},
    };
    // One RowColumns serves every case, so first spellings carry over: Nick and content from the
    // first case name the later cases' columns.
    RowColumns columns;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplyRecord record;
        record.fields = c.fields;
        ExportRow row;
        row.record = &record;
        columns.Fill(row);
        std::vector<std::pair<std::string, std::string>> got;
        // Skips the place columns and the last column, parsed; the row has only its record set.
        for (size_t i = kLeadingColumns.size(); i + 1 < columns.List().size(); ++i) {
            got.emplace_back(columns.List()[i].name, columns.List()[i].value);
        }
        EXPECT_EQ(got, c.columns);
    }
}

// Output of a command; status gets its exit status.
std::string commandOutput(const std::string& command, int& status) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    const int closed = pipe != nullptr ? ::pclose(pipe) : -1;
    // -1 when popen failed or the command did not end by exiting (for example on a signal), its
    // exit code otherwise.
    status = closed >= 0 && WIFEXITED(closed) ? WEXITSTATUS(closed) : -1;
    return out;
}

// The fixture's rows as a data package in folder "package" of its folder.
std::string writePackage(ExportFixture& f) {
    const std::string folder = f.dir.file("package");
    Archive archive = std::move(*Archive::Open(f.dir.archive()));
    // The package is a row sink like a writer. AddArchive names the archive fixture.sqlite for
    // runs.json before the rows go in, and Finish writes the files.
    DataPackage package(folder, {});
    EXPECT_TRUE(package.AddArchive("fixture.sqlite", archive, {}).ok());
    const Status status = ExportRecords(archive, {}, package);
    EXPECT_TRUE(status.ok()) << status.error().message;
    EXPECT_TRUE(package.Finish()) << package.Problem();
    return folder;
}

// Every file of the package is named with its size and SHA-256 (checked here with coreutils'
// sha256sum), every column of the data described in both languages, and the manifest holds
// the run, its counts and the address that did not end collected.
TEST(Export, PackageNamesItsFilesAndDescribesEveryColumn) {
    ExportFixture f;
    const std::string folder = writePackage(f);
    const json descriptor = json::parse(archive::testing::fileBytes(folder + "/datapackage.json"));
    EXPECT_EQ(descriptor["profile"], "data-package");
    std::vector<std::string> paths;
    for (const json& resource : descriptor["resources"]) {
        const std::string path = resource["path"];
        SCOPED_TRACE(path);
        paths.push_back(path);
        const std::string file = folder + "/" + path;
        int status = 0;
        const std::string sum = commandOutput("sha256sum '" + file + "'", status);
        ASSERT_EQ(status, 0);
        // sha256sum prints 64 hex digits before the file name, and the descriptor must hold those
        // after "sha256:".
        EXPECT_EQ(resource["hash"], "sha256:" + sum.substr(0, 64));
        EXPECT_EQ(resource["bytes"], archive::testing::fileBytes(file).size());
        EXPECT_EQ(resource["encoding"], "utf-8");
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"comments.csv", "comments.jsonl", "runs.json"}));

    const json& fields = descriptor["resources"][0]["schema"]["fields"];
    std::vector<std::string> names;
    for (const json& field : fields) {
        const std::string name = field["name"];
        names.push_back(name);
        const std::string description = field["description"];
        // English, then Chinese after " / ", on one line.
        const size_t slash = description.find(" / ");
        EXPECT_NE(slash, std::string::npos) << name;
        EXPECT_EQ(description.find('\n'), std::string::npos) << name;
        // A byte from 0xE4 up after the " / " can only lead a UTF-8 character at U+4000 or above,
        // and it stands for the Chinese part.
        EXPECT_TRUE(std::any_of(description.begin() + static_cast<long>(slash), description.end(),
                                [](char c) { return static_cast<unsigned char>(c) >= 0xE4; }))
            << name;
        const std::string type = field["type"];
        EXPECT_TRUE(type == "integer" || type == "string" || type == "datetime") << name;
    }
    EXPECT_EQ(names, kHeader);
    // The JSON Lines resource describes the same columns as the CSV one.
    EXPECT_EQ(descriptor["resources"][1]["schema"], descriptor["resources"][0]["schema"]);
    const std::string csv = archive::testing::fileBytes(folder + "/comments.csv");
    // The package's data files are byte for byte the plain CSV and JSON Lines exports of the same
    // archive.
    EXPECT_EQ(csv, archive::testing::fileBytes(f.exportTo(ExportFormat::Csv, "same.csv")));
    EXPECT_EQ(archive::testing::fileBytes(folder + "/comments.jsonl"),
              archive::testing::fileBytes(f.exportTo(ExportFormat::JsonLines, "same.jsonl")));

    const json runs = json::parse(archive::testing::fileBytes(folder + "/runs.json"))["runs"];
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["archive"], "fixture.sqlite");
    EXPECT_EQ(runs[0]["run"], 1);
    EXPECT_EQ(runs[0]["ending"], "finished");
    EXPECT_EQ(runs[0]["save_folder"], "/s/");
    EXPECT_EQ(runs[0]["settings"], json({{"pages", "全部"}}));
    // 15 rows: 14 from address 1 and 1 from address 2, with the addresses in their order.
    EXPECT_EQ(runs[0]["counts"]["rows"], f.expected.size());
    EXPECT_EQ(runs[0]["counts"]["addresses"], 2);
    ASSERT_EQ(runs[0]["addresses"].size(), 2u);
    EXPECT_EQ(runs[0]["addresses"][0]["ending"], "collected");
    EXPECT_EQ(runs[0]["addresses"][0]["pages"], 5);
    EXPECT_EQ(runs[0]["addresses"][0]["rows"], f.expected.size() - 1);
    EXPECT_EQ(runs[0]["addresses"][1]["rows"], 1);
    ASSERT_EQ(runs[0]["failures"].size(), 1u);
    EXPECT_EQ(runs[0]["failures"][0]["position"], 2);
    // Address 2's ending is null, since it was never ended.
    EXPECT_EQ(runs[0]["failures"][0]["ending"], nullptr);
}

// The Frictionless validator reads the package: the descriptor fits its profile, and every
// value of the CSV has its column's type. Skips where node or the library is not installed
// (scripts/setup installs both).
TEST(Export, PackagePassesTheFrictionlessValidator) {
    int status = 0;
    commandOutput("node --version >/dev/null 2>&1", status);
    // The folder of node modules comes from the build; the test looks for the datapackage library
    // there.
    const std::string modules = TIDEWELL_NPM_MODULES;
    if (status != 0 || !std::filesystem::exists(modules + "/datapackage")) {
        GTEST_SKIP() << "node or the datapackage library in " << modules << " is missing";
    }
    ExportFixture f;
    const std::string folder = writePackage(f);
    const std::string out =
        commandOutput("node '" + std::string(TIDEWELL_EXPORT_TESTS_DIR) +
                          "/validate_package.js' '" + modules + "' '" + folder + "'",
                      status);
    std::printf("validator: %s", out.c_str());
    EXPECT_EQ(status, 0) << out;
    const json result = json::parse(out);
    EXPECT_TRUE(result["valid"].get<bool>());
    EXPECT_EQ(result["rows"]["comments"], f.expected.size());
}

// pandas reads the CSV, the JSON Lines and a workbook of the same rows into equal tables with
// the schema's types. Skips where pandas or openpyxl is missing.
TEST(Export, PandasReadsEveryFormatAsTheSameTypedTable) {
    int status = 0;
    // /usr/bin/python3 must import both modules; any failure skips the test.
    commandOutput("/usr/bin/python3 -c 'import pandas, openpyxl' 2>/dev/null", status);
    if (status != 0) {
        GTEST_SKIP() << "/usr/bin/python3 has no pandas or openpyxl";
    }
    ExportFixture f;
    const std::string folder = writePackage(f);
    const std::string workbook = f.exportTo(ExportFormat::Xlsx, "same.xlsx");
    const std::string out =
        commandOutput("/usr/bin/python3 '" + std::string(TIDEWELL_EXPORT_TESTS_DIR) +
                          "/package_tables.py' '" + folder + "' '" + workbook + "'",
                      status);
    std::printf("pandas: %s\n", out.c_str());
    EXPECT_EQ(status, 0) << out;
    const json result = json::parse(out);
    EXPECT_TRUE(result["equal"].get<bool>()) << out;
    EXPECT_EQ(result["rows"]["xlsx"], f.expected.size());
    // pandas' nullable Int64 for the integer columns, its datetime type for the times and its
    // string type for text.
    EXPECT_EQ(result["dtypes"]["run"], "Int64");
    EXPECT_EQ(result["dtypes"]["like"], "Int64");
    EXPECT_EQ(result["dtypes"]["fetched_at"], "datetime64[ns]");
    EXPECT_EQ(result["dtypes"]["content_text"], "string");
}

// The comments a search finds: those of the archive's search, each once from the run that saw it
// last, or with --run as that run read them; with newsids only those threads'.
TEST(Export, ASearchKeepsTheCommentsItFinds) {
    TempFolder dir;
    ASSERT_TRUE(archive::testing::WriteFixtureArchive(dir.archive()));
    Result<Archive> opened = Archive::OpenReadOnly(dir.archive());
    ASSERT_TRUE(opened.ok());
    class Mids : public RowSink {
      public:
        // Keeps run:mid for each row's mid field, in the order the rows arrive, and accepts every
        // row.
        bool Add(const ExportRow& row) override {
            for (const RecordField& f : row.record->fields) {
                if (f.key == "mid") {
                    found.push_back(std::to_string(row.run) + ":" + f.value);
                }
            }
            return true;
        }
        std::vector<std::string> found;
    };
    const struct Case {
        const char* what;
        std::string search;
        std::vector<std::string> newsids;
        std::vector<RunId> runs;
        std::vector<std::string> found;  // run:mid in the order of the replies
    } cases[] = {
        {"every thread", "天气", {}, {}, {"1:d1", "2:c6", "2:c4", "2:c2", "2:c1"}},
        {"one thread", "天气", {"t1"}, {}, {"2:c6", "2:c4", "2:c2", "2:c1"}},
        {"letters in either case", "hello WORLD", {}, {}, {"2:c4"}},
        {"one character, no text index needed", "短", {}, {}, {"1:d2"}},
        {"a comment taken down", "被删除", {}, {}, {"1:c5"}},
        {"one run as it read them", "天气", {}, {1}, {"1:c4", "1:c2", "1:c1", "1:d1"}},
        {"nothing found", "没有这句话", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExportSelection selection;
        selection.search = c.search;
        selection.newsids = c.newsids;
        selection.runs = c.runs;
        // Without chosen runs, each comment comes once, from the run that saw it last; with runs
        // given, every row comes as those runs read it.
        selection.latestOnly = c.runs.empty();
        Mids sink;
        const Status status = ExportRecords(*opened, selection, sink);
        ASSERT_TRUE(status.ok()) << status.error().message;
        EXPECT_EQ(sink.found, c.found);
    }
}

TEST(Export, KnowsCommentPagesByTheirAddress) {
    // A page number comes only from the page parameter of a page/info address. An article address,
    // a parameter with another name or a page that is not a number gives nullopt.
    EXPECT_EQ(CommentPageNumber(page("x", 12)), 12);
    EXPECT_EQ(CommentPageNumber("http://127.0.0.1:8080/page/info?page=3&page_size=100"), 3);
    EXPECT_EQ(CommentPageNumber("http://news.example/gn/x.html"), std::nullopt);
    EXPECT_EQ(CommentPageNumber("http://news.example/gn/x.html?page=2"), std::nullopt);
    EXPECT_EQ(CommentPageNumber("http://c.example/page/info?xpage=2"), std::nullopt);
    EXPECT_EQ(CommentPageNumber("http://c.example/page/info?page=two"), std::nullopt);
}

}  // namespace
}  // namespace tidewell::exporting

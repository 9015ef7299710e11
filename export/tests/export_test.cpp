// The export reads every comment record of the archived replies whole: written as JSON Lines,
// CSV and XLSX and read back with real readers (nlohmann's JSON parser, Python's csv module and
// zipfile), every field comes out exactly as the service meant it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/tests/archive_test_support.h"
#include "collect/comment_service.h"
#include "export/export_rows.h"
#include "export/export_writers.h"
#include "platform/encoding.h"

namespace tidewell::exporting {
namespace {

using archive::AddressEnding;
using archive::Archive;
using archive::Millis;
using archive::RunEnding;
using archive::RunId;
using archive::Status;
using archive::testing::received;
using archive::testing::TempFolder;
using nlohmann::json;

const std::string kReadTable = std::string(TIDEWELL_EXPORT_TESTS_DIR) + "/read_table.py";

// A comment reply as the service writes it, from its records' JSON text (UTF-8), in local text.
std::string reply(const std::string& title, const std::vector<std::string>& records) {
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

std::string page(const std::string& newsid, int n) {
    return collect::CommentPageAddress({"gn", newsid}, n);
}

// One comment: its record as the reply holds it, and every field as it must come out (a
// missing key stays missing; "=" before a value marks a number).
struct Comment {
    const char* what;
    std::string record;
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
    };
    return table;
}

std::vector<std::string> records(size_t from, size_t to) {
    std::vector<std::string> out;
    for (size_t i = from; i < to; ++i) {
        out.push_back(comments()[i].record);
    }
    return out;
}

// Where each row must come from, and its record.
struct Expected {
    std::string newsid;
    int page;
    int position;
    bool markers;
    std::map<std::string, std::string> fields;
};

struct ExportFixture {
    TempFolder dir;
    std::vector<Expected> expected;
    std::string title = "标题\"引号\"";

    ExportFixture() {
        Archive archive = std::move(*Archive::Open(dir.archive()));
        archive.SetClock([] { return Millis{1700000000123}; });
        const std::string list = "http://news.example/gn/a.html\r\nhttp://news.example/gn/b.html";
        const RunId run = *archive.BeginRun(platform::localFromUtf8(list), "{}", "/s/");
        EXPECT_TRUE(archive.BeginAddress(run, 1, "http://news.example/gn/a.html").ok());
        auto record = [&](int position, const std::string& address, collect::PageReply r) {
            EXPECT_TRUE(archive.RecordReply(run, position, address, r).ok());
        };
        // The article page, a busy page and its retry: no rows but the retry's.
        record(1, "http://news.example/gn/a.html",
               received(200, "<html>\"content\": \"x\"</html>"));
        const std::string allOnFirst = reply("标题\\\"引号\\\"", records(0, comments().size()));
        record(1, page("a", 1), received(503, allOnFirst));
        record(1, page("a", 1), received(200, allOnFirst));
        // The service repeats page 1 as page 2: nothing new.
        record(1, page("a", 2), received(200, allOnFirst));
        // Page 3 lists an old record again, with changed text but its mid, and a new one.
        record(
            1, page("a", 3),
            received(200, reply("", {R"({"status": "M_PASS", "mid": "1001", "content": "改"})",
                                     R"({"status": "M_PASS", "mid": "1009", "content": "新"})"})));
        // Page 4 is no JSON: the markers read it, fields as they stand.
        record(1, page("a", 4),
               received(200, platform::localFromUtf8(
                                 "var data={result: {cmntlist: [{\"status\": \"M_PASS\", \"ip\": "
                                 "\"1.2.3.4\", \"area\": \"广州\", \"content\": \"标记\\\"读\", "
                                 "\"time\": \"t\", \"nick\": \"辛\", \"uid\": \"8\"}]}}")));
        record(1, page("a", 5), received(200, reply("", {})));
        EXPECT_TRUE(
            archive.EndAddress(run, 1, {AddressEnding::Collected, {"gn", "a"}, "x", ""}).ok());
        // Another thread lists the same mids: they are its own.
        EXPECT_TRUE(archive.BeginAddress(run, 2, "http://news.example/gn/b.html").ok());
        record(2, page("b", 1), received(200, reply("乙标题", records(0, 1))));
        EXPECT_TRUE(archive.EndRun(run, RunEnding::Finished).ok());

        for (size_t i = 0; i < comments().size(); ++i) {
            expected.push_back({"a", 1, static_cast<int>(i) + 1, false, comments()[i].fields});
        }
        expected.push_back(
            {"a", 3, 2, false, {{"status", "M_PASS"}, {"mid", "1009"}, {"content", "新"}}});
        expected.push_back({"a",
                            4,
                            1,
                            true,
                            {{"ip", "1.2.3.4"},
                             {"area", "广州"},
                             {"content", "标记\\"},
                             {"time", "t"},
                             {"nick", "辛"},
                             {"uid", "8"}}});
        expected.push_back({"b", 1, 1, false, comments()[0].fields});
    }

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
    return expected.starts_with('=') ? expected.substr(1) : expected;
}

void expectPlace(const std::map<std::string, std::string>& row, const Expected& e,
                 const std::string& title) {
    EXPECT_EQ(row.at("run"), "1");
    EXPECT_EQ(row.at("address"), "http://news.example/gn/" + e.newsid + ".html");
    EXPECT_EQ(row.at("channel"), "gn");
    EXPECT_EQ(row.at("newsid"), e.newsid);
    EXPECT_EQ(row.at("title"), e.newsid == "a" ? title : "乙标题");
    EXPECT_EQ(row.at("page"), std::to_string(e.page));
    EXPECT_EQ(row.at("position"), std::to_string(e.position));
    EXPECT_EQ(row.at("fetched_at"), IsoLocalTime(1700000000123));
    // Seen first and last in this one run, and still served.
    EXPECT_EQ(row.at("first_seen"), IsoLocalTime(1700000000123));
    EXPECT_EQ(row.at("last_seen"), IsoLocalTime(1700000000123));
    EXPECT_EQ(row.at("gone_since"), "");
    EXPECT_EQ(row.at("parsed"), e.markers ? "markers" : "json");
}

TEST(Export, JsonLinesHoldEveryFieldExactly) {
    ExportFixture f;
    const std::string path = f.exportTo(ExportFormat::JsonLines, "out.jsonl");
    const std::string text = archive::testing::fileBytes(path);
    std::vector<json> rows;
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(text.substr(start, end - start));
        rows.push_back(json::parse(lines.back()));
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
            place[key] = value.is_string() ? value.get<std::string>() : value.dump();
        }
        expectPlace(place, e, f.title);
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
            if (want.starts_with('=')) {
                // Numbers stand as the reply wrote them, also beyond what a double holds.
                EXPECT_FALSE(rows[i][key].is_string()) << key;
                EXPECT_NE(lines[i].find(json(key).dump() + ":" + want.substr(1)), std::string::npos)
                    << key;
            } else {
                EXPECT_EQ(rows[i][key], want) << key;
            }
        }
        EXPECT_EQ(fields, e.fields.size());
    }
}

// CSV and XLSX: one header with the union of keys in first-seen order, each row's fields in
// their columns, an empty cell where a record has no such key.
void expectTable(const json& table, const ExportFixture& f) {
    const auto& rows = table["rows"];
    ASSERT_EQ(rows.size(), f.expected.size() + 1);
    const std::vector<std::string> header = rows[0];
    EXPECT_EQ(header, (std::vector<std::string>{
                          "run",        "address",  "channel",     "newsid",     "title",
                          "page",       "position", "fetched_at",  "first_seen", "last_seen",
                          "gone_since", "status",   "mid",         "ip",         "area",
                          "content",    "time",     "nick",        "uid",        "config",
                          "agree",      "extra",    "screen_name", "user_id",    "parsed"}));
    for (size_t i = 0; i < f.expected.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        const Expected& e = f.expected[i];
        std::vector<std::string> cells = rows[i + 1];
        cells.resize(header.size());
        std::map<std::string, std::string> row;
        for (size_t c = 0; c < header.size(); ++c) {
            row[header[c]] = cells[c];
        }
        expectPlace(row, e, f.title);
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
    EXPECT_FALSE(table["bom"].get<bool>());
    expectTable(table, f);
    // RFC 4180 line ends; a line break inside a field stays as it is, quoted.
    const std::string text = archive::testing::fileBytes(path);
    EXPECT_TRUE(text.starts_with("run,address,channel,newsid,title,page,position,fetched_at,"));
    EXPECT_NE(text.find("\"前\t后\r\n下一行\""), std::string::npos);
    EXPECT_TRUE(text.ends_with("json\r\n"));

    const json withMark = readTable("csv", f.exportTo(ExportFormat::Csv, "bom.csv", true));
    EXPECT_TRUE(withMark["bom"].get<bool>());
    EXPECT_EQ(withMark["rows"], table["rows"]);
}

TEST(Export, XlsxHoldsEveryFieldExactlyUnderAFrozenHeader) {
    ExportFixture f;
    const json table = readTable("xlsx", f.exportTo(ExportFormat::Xlsx, "out.xlsx"));
    EXPECT_EQ(table["frozen_rows"], 1);
    expectTable(table, f);
}

// What a single reply gives: JSON when it is JSON (after the script's "var data=" and ";"),
// the markers otherwise, and nothing from a reply without records.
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
                if (field.key == "content" || field.key == "CONTENT") {
                    contents.push_back(field.value);
                }
            }
        }
        if (std::string(c.what) == "capital keys") {
            ASSERT_EQ(reading.records.size(), 1u);
            EXPECT_EQ(reading.records[0].fields[1].value, "b");
            continue;
        }
        EXPECT_EQ(contents, c.contents);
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
        for (int k = 0; k < 100000; ++k) {
            wide += ", \"k" + std::to_string(k) + "\": \"v" + std::to_string(k) + "\"";
        }
        wide += "}";
        const std::string narrow = R"({"mid": "2", "content": "后"})";
        ASSERT_TRUE(
            archive.RecordReply(run, 1, page("w", 1), received(200, reply("宽", {narrow, wide})))
                .ok());
        ASSERT_TRUE(archive.EndRun(run, RunEnding::Finished).ok());
    }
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
    ASSERT_EQ(header.size(), 16384u);
    EXPECT_EQ(header[7], "fetched_at");
    EXPECT_EQ(header[10], "gone_since");
    EXPECT_EQ(header[11], "mid");
    EXPECT_EQ(header[12], "content");
    EXPECT_EQ(header[13], "k0");
    EXPECT_EQ(header[16380], "k16367");
    EXPECT_EQ(header[16381], "screen_name");
    EXPECT_EQ(header.back(), "parsed");
    std::vector<std::string> whole = rows[1];
    whole.resize(header.size());
    EXPECT_EQ(whole[4], "宽");
    EXPECT_EQ(whole[11], "2");
    EXPECT_EQ(whole[12], "后");
    EXPECT_EQ(whole.back(), "json");
    std::vector<std::string> cut = rows[2];
    cut.resize(header.size());
    EXPECT_EQ(cut[4], "宽");
    EXPECT_EQ(cut[11], "1");
    EXPECT_EQ(cut[12], "");
    EXPECT_EQ(cut[13], "v0");
    EXPECT_EQ(cut[16380], "v16367");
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
    EXPECT_EQ(IsoLocalTime(253402300799999), "10000-01-01T07:59:59.999+08:00");
    EXPECT_EQ(LocalDateTime(253402300799999), "10000-01-01 07:59:59");
    if (zone != nullptr) {
        ::setenv("TZ", before.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(Export, KnowsCommentPagesByTheirAddress) {
    EXPECT_EQ(CommentPageNumber(page("x", 12)), 12);
    EXPECT_EQ(CommentPageNumber("http://127.0.0.1:8080/page/info?page=3&page_size=100"), 3);
    EXPECT_EQ(CommentPageNumber("http://news.example/gn/x.html"), std::nullopt);
    EXPECT_EQ(CommentPageNumber("http://news.example/gn/x.html?page=2"), std::nullopt);
    EXPECT_EQ(CommentPageNumber("http://c.example/page/info?xpage=2"), std::nullopt);
    EXPECT_EQ(CommentPageNumber("http://c.example/page/info?page=two"), std::nullopt);
}

}  // namespace
}  // namespace tidewell::exporting

/*
 * Tests the run report and summary. WriteReportJson streams a RunResult through a sink in pieces.
 * Each report is parsed back and must equal nlohmann::json's own print with an indent of two, over
 * runs from empty to thousands of addresses kept partly in scratch files. A sink that returns
 * false must stop the writing. SummaryLines is held to its exact wording for a finished address, a
 * stopped one, one left and the closing folder line.
 */
#include "cli/run_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/encoding.h"

namespace tidewell::cli {
namespace {

// Every figure derives from the position: position 2 gives 2 pages, 6 records and 2 kept, as the
// summary test expects.
collect::AddressResult address(int position, const std::string& utf8Address) {
    collect::AddressResult a;
    a.position = position;
    a.address = platform::localFromUtf8(utf8Address);
    a.key = {"gn", "n" + std::to_string(position)};
    a.title = platform::localFromUtf8("标题 " + std::to_string(position));
    a.pages = position;
    a.records = 3 * position;
    a.kept = position;
    return a;
}

// The report goes out in pieces, the addresses one at a time; it must read as the one JSON object
// nlohmann::json prints with an indent of two, which is what the report has always been.
TEST(RunReport, IsTheObjectAsPrintedWholeWhateverItsLength) {
    ReportRun run;
    run.options = {{"--save-dir", "/保存"}, {"--report", "r.json"}};
    run.ending = "stopped";
    run.run = 7;
    run.provenance.program = "tidewell-collect";
    run.provenance.jobs = 2;

    struct Case {
        const char* what;
        int addresses;
        int left;
    };
    const Case cases[] = {
        {"nothing collected, nothing left", 0, 0},
        {"only what a stop left", 0, 2},
        {"one address", 1, 0},
        {"addresses with files and failures, and some left", 3, 2},
        {"more than one piece of output", 3000, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        collect::RunResult result;
        result.saveDirectory = platform::localFromUtf8("/保存");
        // Past the first ones the addresses and failures come back from scratch files.
        result.addresses.SpillInto(::testing::TempDir());
        result.failures.SpillInto(::testing::TempDir());
        result.left.SpillInto(::testing::TempDir());
        for (int i = 1; i <= c.addresses; ++i) {
            collect::AddressResult a = address(i, "http://news.example/文章-" + std::to_string(i));
            // Every third address has two files. Addresses 1, 4, ... fail with HTTP 404 on page 2,
            // while 2, 5, ... get a file failure only in the failures list. The checks below find
            // that one under the address of the same position.
            if (i % 3 == 0) {
                a.files.push_back({platform::localFromUtf8("/保存/标题.txt"), 120});
                a.files.push_back({"/s/\xff\xfe.txt", 7});  // bytes that are no text
            }
            if (i % 3 == 1) {
                a.failed = true;
                a.failure = {
                    collect::FailureKind::HttpStatus, 404, i, a.address, "http://x/", 2, ""};
                result.failures.push_back(a.failure);
            }
            if (i % 3 == 2) {
                result.failures.push_back({collect::FailureKind::FileUnwritable, 0, i, a.address,
                                           "", 0, platform::localFromUtf8("/保存/满.txt")});
            }
            result.addresses.push_back(std::move(a));
        }
        for (int i = 1; i <= c.left; ++i) {
            // Left addresses take the positions after the collected ones, so the report runs 1 to
            // addresses + left without gaps.
            result.left.push_back({c.addresses + i, "http://left/" + std::to_string(i)});
        }

        std::string report;
        int pieces = 0;
        ASSERT_TRUE(WriteReportJson(run, result, [&](std::string_view bytes) {
            report += bytes;
            ++pieces;
            return true;
        }));
        const nlohmann::json parsed = nlohmann::json::parse(report);
        // Byte for byte: the report is the indent-two print plus one final line break.
        EXPECT_EQ(parsed.dump(2) + "\n", report);
        ASSERT_EQ(parsed["addresses"].size(), static_cast<size_t>(c.addresses + c.left));
        for (int i = 0; i < c.addresses + c.left; ++i) {
            EXPECT_EQ(parsed["addresses"][static_cast<size_t>(i)]["position"], i + 1);
        }
        if (c.addresses >= 3) {
            const nlohmann::json& third = parsed["addresses"][2];
            // The path bytes that are no text come out replaced, so the JSON stays valid.
            EXPECT_EQ(third["files"][1]["path"], "/s/\xef\xbf\xbd\xef\xbf\xbd.txt");
            EXPECT_EQ(parsed["addresses"][0]["failures"][0]["page"], 2);
            EXPECT_EQ(parsed["addresses"][1]["failures"][0]["path"], "/保存/满.txt");
        }
        EXPECT_EQ(parsed["ending"], "stopped");
        EXPECT_EQ(parsed["run"], 7);
        EXPECT_EQ(parsed["program"], "tidewell-collect");
        if (c.addresses > 1000) {
            EXPECT_GT(pieces, 1);
            // Index 2999 is address 3000, read back from the scratch files.
            const nlohmann::json& spilled = parsed["addresses"][2999];
            EXPECT_EQ(spilled["address"], "http://news.example/文章-3000");
            EXPECT_EQ(spilled["title"], "标题 3000");
            EXPECT_EQ(spilled["files"][0]["path"], "/保存/标题.txt");
            EXPECT_EQ(parsed["addresses"][2997]["failures"][0]["url"], "http://x/");
        }

        // A write that fails ends the report at once.
        int calls = 0;
        // The sink fails on its first piece, and it must get no further call.
        EXPECT_FALSE(WriteReportJson(run, result, [&](std::string_view) {
            ++calls;
            return false;
        }));
        EXPECT_EQ(calls, 1);
    }
}

TEST(RunReport, SummaryHasALineAnAddressThenTheFolder) {
    collect::RunResult result;
    result.saveDirectory = "/s";
    collect::AddressResult first = address(1, "http://a/");
    first.files.push_back({"/s/a.txt", 1});
    result.addresses.push_back(first);
    collect::AddressResult second = address(2, "http://b/");
    second.stopped = true;
    result.addresses.push_back(second);
    result.left.push_back({3, "http://c/"});
    std::vector<std::string> lines;
    SummaryLines(result, [&](const std::string& line) { lines.push_back(line); });
    // Counts take "page" and "file" in the singular for one. A stopped address adds a note, a left
    // address says it was not collected, and the folder line closes the summary.
    const std::vector<std::string> want = {
        "  1 http://a/: 1 page, 3 records, 1 kept, 1 file",
        "  2 http://b/: 2 pages, 6 records, 2 kept, 0 files; stopped before its end",
        "  3 http://c/: not collected (stopped)",
        "Files in /s",
    };
    EXPECT_EQ(lines, want);
}

}  // namespace
}  // namespace tidewell::cli

// tidewell-collect says what it did: no thread is cut short in silence, no failure ends with
// status 0, bad input is refused before anything is fetched, and nothing a list or a reply
// holds reaches the terminal as a control character.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "collect/failure_list.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "tests/e2e/collect_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/folder.h"
#include "tidewell_config.h"
#include "tools/fakeportal_process.h"

namespace tidewell {
namespace {

namespace fs = std::filesystem;
using testing::Folder;
using testing::ProcessResult;
using testing::RunProcess;

const std::string kNews = std::string("http://") + TIDEWELL_NEWS_HOST;
const std::string kSevenFile = "七条评论分三页的新闻.txt";

// Shortens testing::ViewerAddress for the case tables; the newsid is passed through as given.
std::string viewer(const std::string& newsid) {
    return testing::ViewerAddress(newsid);
}

// Each test gets a fixtures folder for made-up threads and has its waits skipped, so retries cost
// no time and their lengths can be checked.
class HonestRuns : public testing::CollectorTest {
  protected:
    void SetUp() override {
        CollectorTest::SetUp();
        fs::create_directories(work_ / "fixtures");
        // skipWaits points the wait log into work_. From here on every run's pauses and waits
        // before retries end at once and are noted, which keeps the retry cases fast and lets
        // EveryFailureIsReported compare the waits.
        skipWaits();
    }

    // Writes the bytes as given in binary mode, replacing any file of that name, and returns the
    // full path for use as an argument.
    std::string writeFile(const std::string& name, const std::string& bytes) {
        std::ofstream(work_ / name, std::ios::binary) << bytes;
        return (work_ / name).string();
    }
    using CollectorTest::collect;
    // The arguments come before the folder here, so the folder can default to "out". The call
    // below passes (portal, string, vector), which only the base overload accepts, so it does not
    // recurse.
    ProcessResult collect(const tools::FakePortalProcess& portal, std::vector<std::string> args,
                          const std::string& folder = "out") {
        return collect(portal, folder, std::move(args));
    }
    // Reads the whole folder at once, so a test can compare every file name and its bytes in one
    // check.
    Folder files(const std::string& folder = "out") { return testing::ReadFolder(work_ / folder); }

    // The lines of standard error from the end message on.
    static std::vector<std::string> endLines(const std::string& err) {
        std::vector<std::string> lines;
        // npos is the largest size_t, so the minimum picks whichever end message appears. When
        // neither appears, at is npos and the list stays empty.
        size_t at = std::min(err.find("采集完成"), err.find("采集已停止"));
        while (at != std::string::npos && at < err.size()) {
            const size_t end = err.find('\n', at);
            const std::string line = err.substr(at, end - at);
            // Lines after the failure list start with two spaces or "Files in"; stopping there
            // keeps only the summary and the failure lines.
            if (line.starts_with("  ") || line.starts_with("Files in")) {
                break;
            }
            lines.push_back(line);
            // A last line with no line break leaves end at npos; substr then takes the rest, and
            // at becomes npos, which ends the loop.
            at = end == std::string::npos ? end : end + 1;
        }
        return lines;
    }
};

// What each unlucky or hostile address gives: its files (compared with a run without the
// fault where the thread comes out whole), the exit status and the end message's lines.
TEST_F(HonestRuns, EveryFailureIsReported) {
    // Which reference folder a case's output must equal: the clean whole run, the clean --pages 1
    // run, or nothing.
    enum class Files { Whole, FirstPage, None };
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        std::string address;
        Files files;
        int exitCode;
        bool failureLine;
        // The waits before retries, in milliseconds.
        std::vector<int> waits;
    };
    // The article page whose thread is seven-comments, used with a status=500 fault on that
    // thread.
    const std::string article = kNews + "/gn/seven-comments.html";
    // waits lists the noted waits before retries. {1000} means one retry healed a one-time fault
    // (first=1). {1000, 3000} means both retries failed. {} means the failure was final at once,
    // as with a 404.
    const Case cases[] = {
        {"503 once on page 2",
         {"status=503,page=2,first=1@seven-comments"},
         viewer("seven-comments"),
         Files::Whole,
         0,
         false,
         {1000}},
        {"429 with Retry-After on page 2",
         {"status=429,retry-after=1,page=2,first=1@seven-comments"},
         viewer("seven-comments"),
         Files::Whole,
         0,
         false,
         {1000}},
        {"busy service once on page 2",
         {"code=3,page=2,first=1@seven-comments"},
         viewer("seven-comments"),
         Files::Whole,
         0,
         false,
         {1000}},
        {"busy service on every try of page 2",
         {"code=3,page=2@seven-comments"},
         viewer("seven-comments"),
         Files::FirstPage,
         1,
         true,
         {1000, 3000}},
        {"503 on every try of page 2",
         {"status=503,page=2@seven-comments"},
         viewer("seven-comments"),
         Files::FirstPage,
         1,
         true,
         {1000, 3000}},
        {"404 on page 2",
         {"status=404,page=2@seven-comments"},
         viewer("seven-comments"),
         Files::FirstPage,
         1,
         true,
         {}},
        {"NUL inside record 1 of page 1",
         {"nul,page=1@seven-comments"},
         viewer("seven-comments"),
         Files::Whole,
         0,
         false,
         {}},
        {"article page 404", {}, kNews + "/gn/no-such-article.html", Files::None, 1, true, {}},
        {"article page 500",
         {"status=500@seven-comments"},
         article,
         Files::None,
         1,
         true,
         {1000, 3000}},
        {"the portal's home page", {}, kNews + "/", Files::None, 1, true, {}},
        {"a path for an address", {}, "/etc/shadow", Files::None, 1, true, {1000, 3000}},
        {"a thread the service does not know",
         {},
         viewer("no-such-thread"),
         Files::None,
         1,
         true,
         {1000, 3000}},
    };

    // A portal with no faults gives the reference output: "whole" holds the full thread and
    // "first" holds page 1 only.
    tools::FakePortalProcess clean;
    ASSERT_EQ(collect(clean, {"--quiet", writeList({viewer("seven-comments")})}, "whole").exitCode,
              0);
    ASSERT_EQ(
        collect(clean, {"--quiet", "--pages", "1", writeList({viewer("seven-comments")})}, "first")
            .exitCode,
        0);
    const Folder whole = files("whole");
    const Folder first = files("first");
    // The clean thread must come out as a single file, or the comparisons below would prove
    // little.
    ASSERT_EQ(whole.size(), 1u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& fault : c.faults) {
            args.insert(args.end(), {"--fault", fault});
        }
        tools::FakePortalProcess portal(args);
        // Each case gets a fresh portal with only its own faults and an emptied save folder, so no
        // earlier case's files or faults can leak into its check.
        fs::remove_all(work_ / "out");
        const ProcessResult r = collect(portal, {"--quiet", writeList({c.address})});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const Folder got = files();
        switch (c.files) {
            case Files::Whole:
                EXPECT_EQ(got, whole);
                break;
            case Files::FirstPage:
                EXPECT_EQ(got, first);
                break;
            case Files::None:
                EXPECT_TRUE(got.empty()) << got.size();
                break;
        }
        // The first line says how the run went; a failed address comes with its reason. Quiet, a
        // run that went well says nothing.
        const std::vector<std::string> lines = endLines(r.err);
        // With --quiet, a run that went well must print nothing at all.
        if (!c.failureLine) {
            EXPECT_EQ(r.err, "");
        } else {
            // Exactly two lines: the summary, then the one failed address followed by its reason
            // in full-width brackets.
            ASSERT_EQ(lines.size(), 2u) << r.err;
            EXPECT_EQ(lines[0], "采集完成，但有 1 个地址失败：");
            EXPECT_TRUE(lines[1].starts_with("采集失败：" + c.address + "（")) << lines[1];
            EXPECT_TRUE(lines[1].ends_with("）")) << lines[1];
        }
        // waitsSoFar also starts a new note, so each case sees only the waits of its own run.
        EXPECT_EQ(waitsSoFar(), c.waits);
    }
}

// A run with more failed addresses than it keeps in memory names every one of them, in list
// order and in the same words, in its end message and in its report, with one worker or with
// several whose failures are merged.
TEST_F(HonestRuns, EveryFailureOfALongListIsNamedInListOrder) {
    tools::FakePortalProcess portal;
    // The list has 300 more lines than FailureList keeps in memory. Every hundredth line is left
    // blank and yields no failure.
    const int lines = static_cast<int>(collect::FailureList::kInMemory) + 300;
    std::vector<std::string> list;
    std::vector<std::string> want;
    for (int i = 1; i <= lines; ++i) {
        if (i % 100 == 0) {
            list.emplace_back();
            continue;
        }
        const bool home = i % 250 == 7;
        list.push_back(home ? kNews + "/" : kNews + "/gn/nothing-" + std::to_string(i) + ".html");
        want.push_back("采集失败：" + list.back() +
                       (home ? "（the page names no comment thread）"
                             : "（HTTP status 404 on the article page）"));
    }
    // The summary line carries the count of failures. Blank lines are not counted.
    want.insert(want.begin(), "采集完成，但有 " + std::to_string(want.size()) + " 个地址失败：");
    const std::string listFile = writeList(list);
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"one job, recorded", {}},
        {"three jobs, nothing recorded", {"--jobs", "3", "--no-archive"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes to its own folder and report, out-1 or out-3, so the runs cannot mix.
        const std::string folder = std::string("out-") + (c.args.empty() ? "1" : "3");
        const std::string report = (work_ / (folder + ".json")).string();
        std::vector<std::string> args = {"--quiet", "--report", report};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(listFile);
        const ProcessResult r = collect(portal, args, folder);
        EXPECT_EQ(r.exitCode, 1) << r.err.substr(0, 2000);
        EXPECT_EQ(endLines(r.err), want);
        // A missing report parses as an empty object. The comparison then fails, instead of the
        // parse throwing.
        const auto json = nlohmann::json::parse(platform::readWholeFile(report).value_or("{}"));
        std::vector<std::string> reported = {want.front()};
        // Rebuilds each reported failure in the same form as the standard-error line, so the
        // report and the end message can be compared with one vector.
        for (const auto& address : json["addresses"]) {
            ASSERT_EQ(address["failures"].size(), 1u) << address.dump();
            reported.push_back("采集失败：" + address["address"].get<std::string>() + "（" +
                               address["failures"][0]["reason"].get<std::string>() + "）");
        }
        EXPECT_EQ(reported, want);
        // The scratch file of the failures leaves nothing behind.
        for (const auto& [name, bytes] : files(folder)) {
            // No file left in the save folder may have a name that platform::temporaryOwner
            // recognises.
            EXPECT_FALSE(platform::temporaryOwner(fs::path(name).filename().string())) << name;
        }
    }
}

// Five pages of 100 different comments, six a page made of one mark repeated: every comment
// is kept, the pages are not taken for repeats of each other.
TEST_F(HonestRuns, PagesOfPunctuationAreNotRepeats) {
    // Two hundred copies of one full-width mark make a comment with no other text.
    std::string marks;
    for (int n = 0; n < 200; ++n) {
        marks += "！";
    }
    std::string fixture = "newsid: marks\ntitle: 标点\npast-end: empty\n";
    for (int page = 1; page <= 5; ++page) {
        fixture += "page\n";
        for (int i = 0; i < 100; ++i) {
            // Comments 0 to 5 carry the same text on every page. Only their uid, page * 1000 + i,
            // sets them apart; for example, page 2 comment 3 gets uid 2003.
            const std::string content =
                i < 6 ? marks : "第" + std::to_string(page) + "页评论" + std::to_string(i);
            fixture +=
                "comment\nuid: " + std::to_string(page * 1000 + i) + "\ncontent: " + content + "\n";
        }
    }
    writeFile("fixtures/marks.thread", fixture);
    tools::FakePortalProcess portal({"--fixtures", (work_ / "fixtures").string()});
    const ProcessResult r =
        collect(portal, {"--quiet", "--template", "#ID# #评论#", writeList({viewer("marks")})});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Folder got = files();
    ASSERT_EQ(got.size(), 1u);
    const std::string& text = got.begin()->second;
    // 5 pages of 100 comments give 500 lines, if no page was dropped as a repeat and no comment
    // was dropped. The count is line breaks plus one, which expects no break after the last line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + 1, 500) << text.substr(0, 300);
}

TEST_F(HonestRuns, BadInputIsRefusedBeforeAnythingIsFetched) {
    const std::string list = writeList({viewer("seven-comments")});
    // Turns UTF-8 text into a settings file. LF becomes CRLF when crlf is set, and the text is
    // converted to the local encoding when local is set. The cases mix these to show which forms
    // are refused.
    auto settingsFile = [&](const std::string& name, const std::string& utf8, bool crlf,
                            bool local) {
        std::string text;
        for (char c : utf8) {
            if (c == '\n' && crlf) {
                text.push_back('\r');
            }
            text.push_back(c);
        }
        return writeFile(name, local ? platform::local(text) : text);
    };
    // The one section and key that a well-formed settings file holds in the cases below.
    const std::string good = "[主界面]\n页延时秒=0\n";
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Each bad argument or settings file must end the run with status 2 and a single line naming
    // the problem.
    const Case cases[] = {
        {{"--pages", "-3", list}, "--pages must not be negative"},
        {{"--delay", "-5", list}, "--delay must not be negative"},
        {{"--delay", "2147484", list}, "--delay is too large"},
        {{"--pages", "1e3", list}, "--pages needs a whole number"},
        {{"--per-file", "99999999999", list}, "--per-file is too large"},
        {{"--min", "50", "--max", "10", list}, "--min (50) is above --max (10)"},
        {{"--settings", settingsFile("lf.ini", good, false, true), list},
         "has no [主界面] section"},
        {{"--settings", settingsFile("utf8.ini", good + "保存模板=中文\n", true, false), list},
         "has no [主界面] section"},
        {{"--settings", writeFile("bytes.ini", "[\x81\x30]\r\n"), list},
         "is not in the desktop program's encoding"},
        {{"--settings", settingsFile("bom.ini", "\xEF\xBB\xBF" + good, true, true), list},
         "has no [主界面] section"},
        {{"--settings", settingsFile("other.ini", "[其他]\nx=1\n", true, true), list},
         "has no [主界面] section"},
    };
    // The portal logs every request it gets, so an empty log proves the refusals fetched nothing.
    tools::FakePortalProcess portal({"--log", (work_ / "requests.log").string()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const ProcessResult r = collect(portal, c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // The refusal is one line: no partial progress or end message comes with it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_TRUE(files().empty());
    // A missing log reads as "?", so it cannot pass as an empty one.
    EXPECT_EQ(platform::readWholeFile((work_ / "requests.log").string()).value_or("?"), "");

    // What the window writes is taken, and full-width digits and 全部 as the window reads them.
    const ProcessResult r =
        collect(portal, {"--quiet", "--settings", settingsFile("good.ini", good, true, true),
                         "--pages", "全部", "--per-file", "３", "--delay", "0.0", list});
    // The good run must succeed. The full-width ３ is read as 3 comments a file, so seven comments
    // split 3, 3 and 1 give three files.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(files().size(), 3u);
}

TEST_F(HonestRuns, ListLinesEndingInACarriageReturnAreSplit) {
    tools::FakePortalProcess portal;
    // The two addresses are divided by a bare carriage return, with no line feed, and each must be
    // fetched as its own line.
    const std::string list =
        writeFile("list.txt", viewer("same-title-a") + "\r" + viewer("same-title-b") + "\r");
    const ProcessResult r = collect(portal, {"--quiet", list});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(files().size(), 2u);
}

TEST_F(HonestRuns, NoControlCharacterReachesTheTerminal) {
    tools::FakePortalProcess portal;
    // The list line begins with an escape character and ends with a bell. Both must reach standard
    // error only as U+FFFD, whose UTF-8 form is EF BF BD.
    const std::string hostile = "\x1b]0;owned\x07";
    const ProcessResult r = collect(portal, {writeList({hostile, viewer("same-title-a")})});
    // Status 1 comes from the unusable line alone; the other address is collected.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.err.find('\x07'), std::string::npos);
    EXPECT_NE(r.err.find("采集失败：\xEF\xBF\xBD]0;owned\xEF\xBF\xBD"), std::string::npos) << r.err;
}

TEST_F(HonestRuns, ReportTellsScriptsWhatHappened) {
    tools::FakePortalProcess portal;
    const std::string report = (work_ / "report.json").string();
    // The blank second line keeps its place, so the home page is position 3. Blank lines get no
    // entry, which leaves two addresses in the report.
    const ProcessResult r =
        collect(portal, {"--quiet", "--per-file", "3", "--report", report,
                         writeList({viewer("seven-comments"), "", kNews + "/"})});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const auto json = nlohmann::json::parse(platform::readWholeFile(report).value_or("{}"));
    EXPECT_EQ(json["how"], "failed");
    EXPECT_EQ(json["options"]["--per-file"], "3");
    EXPECT_EQ(json["save_directory"], (work_ / "out").string() + "/");
    ASSERT_EQ(json["addresses"].size(), 2u);
    const auto& seven = json["addresses"][0];
    EXPECT_EQ(seven["position"], 1);
    EXPECT_EQ(seven["thread"]["newsid"], "seven-comments");
    EXPECT_EQ(seven["title"], "七条评论分三页的新闻");
    EXPECT_EQ(seven["pages"], 4);
    EXPECT_EQ(seven["records"], 7);
    EXPECT_EQ(seven["kept"], 7);
    EXPECT_EQ(seven["ended"], "collected");
    // Seven comments at three a file give three files. Each file's reported size must match its
    // size on disk.
    ASSERT_EQ(seven["files"].size(), 3u);
    std::uintmax_t total = 0;
    for (const auto& file : seven["files"]) {
        total += fs::file_size(file["path"].get<std::string>());
        EXPECT_EQ(file["size"], fs::file_size(file["path"].get<std::string>()));
    }
    EXPECT_GT(total, 0u);
    const auto& home = json["addresses"][1];
    EXPECT_EQ(home["position"], 3);
    EXPECT_EQ(home["ended"], "failed");
    EXPECT_EQ(home["failures"][0]["reason"], "the page names no comment thread");
    // Nothing may be left at the report's path with .tmp added.
    EXPECT_FALSE(fs::exists(report + ".tmp"));
}

}  // namespace
}  // namespace tidewell

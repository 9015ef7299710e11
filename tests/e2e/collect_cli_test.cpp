// tidewell-collect against tidewell-fakeportal, through http_proxy, so the build's own hosts
// are used. The files it writes are compared byte for byte with the files in tests/expected.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "platform/encoding.h"
#include "platform/files.h"
#include "tests/support/child_process.h"
#include "tests/support/folder.h"
#include "tidewell_config.h"
#include "tools/fakeportal_process.h"

namespace tidewell {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::ProcessResult;
using testing::RunProcess;

// Runs the tidewell-collect binary as a child process against one fake portal shared by the whole
// suite, with http_proxy pointing at the portal, and checks exit codes, standard error text and
// the files left in a per-test save folder. Each test gets a fresh work folder from SetUp.
// collect() adds the save folder and GB18030 so that expectFolder can compare the output with
// stored files. Tests that need other settings call RunProcess or ChildProcess directly with
// env(). kNews is the base address for article pages on the news host.
const std::string kNews = std::string("http://") + TIDEWELL_NEWS_HOST;

// Builds the comment-viewer address for a story id that the tests name, such as "seven-comments".
std::string viewer(const std::string& newsid) {
    return testing::ViewerAddress(newsid);
}

class CollectCli : public ::testing::Test {
  protected:
    // The portal starts once for the suite and stops in TearDownTestSuite, so portal_ is null
    // outside that span and env() is only usable from inside tests.
    static void SetUpTestSuite() { portal_ = std::make_unique<tools::FakePortalProcess>(); }
    static void TearDownTestSuite() { portal_.reset(); }

    void SetUp() override {
        // The process id and test name in the folder name keep other tests and other running
        // binaries out of it, and removing it first clears leftovers from an earlier run that
        // crashed.
        work_ = fs::temp_directory_path() /
                ("tw-e2e-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work_);
        fs::create_directories(work_);
        // out_ is only a path here; the collector under test is what creates it.
        out_ = work_ / "out";
    }
    void TearDown() override { fs::remove_all(work_); }

    // Binary mode writes eol exactly as given, so passing "\r\n" produces a CR LF list. Every
    // line, the last one included, ends in eol.
    std::string writeList(const std::vector<std::string>& lines, const std::string& eol = "\n") {
        const fs::path list = work_ / "list.txt";
        std::ofstream file(list, std::ios::binary);
        for (const std::string& line : lines) {
            file << line << eol;
        }
        return list.string();
    }
    std::vector<std::string> env() const {
        // Clearing no_proxy and NO_PROXY keeps an inherited exclusion from sending requests past
        // the fake portal's proxy.
        return {"http_proxy=" + portal_->proxyUrl(), "no_proxy=", "NO_PROXY="};
    }
    // The expected files hold the design's bytes: GB18030, whatever the locale.
    ProcessResult collect(std::vector<std::string> args) {
        // The options are put in front, so the test's own arguments, with the list file last, keep
        // their order after them.
        args.insert(args.begin(), {"--save-dir", out_.string(), "--encoding", "gb18030"});
        return RunProcess(TIDEWELL_COLLECT_PATH, args, env());
    }
    // With TIDEWELL_UPDATE_EXPECTED=1 in the environment the files written become the expected
    // ones (read them before committing).
    void expectFolder(const std::string& expected) {
        const fs::path folder = fs::path(TIDEWELL_EXPECTED_DIR) / expected;
        if (std::getenv("TIDEWELL_UPDATE_EXPECTED") != nullptr) {
            // In update mode the folder is rebuilt from out_, so the comparison below then checks
            // the output against a copy of itself.
            fs::remove_all(folder);
            fs::create_directories(folder);
            for (const auto& entry : fs::directory_iterator(out_)) {
                fs::copy_file(entry.path(), folder / entry.path().filename());
            }
        }
        auto want = testing::ReadFolder(folder);
        // An empty expected folder would let both loops below pass with nothing checked, so the
        // test stops instead.
        ASSERT_FALSE(want.empty()) << "no expected files for " << expected;
        auto got = testing::ReadFolder(out_);
        // Sizes are compared first. Then each expected name is looked up to catch missing or
        // changed bytes, and then each produced name is checked to catch extras, so each kind of
        // difference gets its own message.
        EXPECT_EQ(got.size(), want.size());
        for (const auto& [name, bytes] : want) {
            auto it = got.find(name);
            if (it == got.end()) {
                ADD_FAILURE() << "missing " << name;
                continue;
            }
            EXPECT_EQ(it->second, bytes) << name;
        }
        for (const auto& [name, bytes] : got) {
            EXPECT_TRUE(want.count(name)) << "unexpected file " << name;
        }
    }

    static std::unique_ptr<tools::FakePortalProcess> portal_;
    fs::path work_;
    fs::path out_;
};

std::unique_ptr<tools::FakePortalProcess> CollectCli::portal_;

// Seven records at three per file make 3 + 3 + 1, which is 3 files. The progress line must report
// 3 页 and the summary 4 pages, 7 records, 7 kept.
TEST_F(CollectCli, MultiPageThreadSplitThreeCommentsAFile) {
    auto r = collect({"--per-file", "3", writeList({viewer("seven-comments")})});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    expectFolder("split");
    EXPECT_NE(r.err.find("(1:1) 3 页：七条评论分三页的新闻"), std::string::npos) << r.err;
    // The end message, then the summary: the address with what it gave, and the folder.
    EXPECT_NE(
        r.err.find("采集完成！\n  1 " + viewer("seven-comments") +
                   ": 4 pages, 7 records, 7 kept, 3 files\nFiles in " + out_.string() + "/\n"),
        std::string::npos)
        << r.err;
    // The folder line must be the very last output, with nothing printed after it.
    EXPECT_TRUE(r.err.ends_with("Files in " + out_.string() + "/\n")) << r.err;
}

TEST_F(CollectCli, RepeatedPageEndsTheThread) {
    auto r = collect({writeList({viewer("repeated-page")})});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    expectFolder("repeated");
    // No "(1:1) 3 页" line may appear, which shows that the repeated page stops the thread before a
    // third page is counted.
    EXPECT_EQ(r.err.find("(1:1) 3 页"), std::string::npos) << r.err;
}

TEST_F(CollectCli, TitlesWithSlashesAndSameTitles) {
    auto r = collect({writeList(
        {viewer("slash-title"), viewer("same-title-a"), viewer("same-title-b"), viewer("untitled")},
        "\r\n")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    expectFolder("titles");
}

TEST_F(CollectCli, ArticlePagesInEachEncodingAndACommentViewer) {
    auto r = collect(
        {writeList({kNews + "/gn/same-title-a.html", "", kNews + "/gn/same-title-b.utf8.html",
                    "  " + kNews + "/gn/slash-title.big5.html  "})});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("(4:4) "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("(4:2) "), std::string::npos) << "a blank line is skipped";
    expectFolder("articles");
}

TEST_F(CollectCli, PageLimitOfTwo) {
    // The page count is the full-width digit ２, so option numbers must accept it. --utf8 comes
    // after the gb18030 that collect() inserts, and the last choice wins.
    auto r = collect({"--pages", "２", "--utf8", writeList({viewer("seven-comments")})});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    expectFolder("page-limit");
    // With a limit of two pages, no third-page progress line may appear.
    EXPECT_EQ(r.err.find("3 页"), std::string::npos) << r.err;
}

TEST_F(CollectCli, LengthRangeAndTemplate) {
    // Only comments whose length is 3 to 10 are kept, and each one is written through the
    // three-field template joined by |.
    auto r = collect({"--min", "3", "--max", "10", "--template", "#评论#|#昵称#|#ip#",
                      writeList({viewer("lengths")})});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    expectFolder("lengths");
}

TEST_F(CollectCli, PreviewPrintsTheFirstPageAndWritesNothing) {
    auto r = collect({"--preview", writeList({viewer("seven-comments"), viewer("lengths")})});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Only the first address's title and its three page-one comments are printed, with CR LF
    // between comments and a plain LF at the end. The second address is never started and no file
    // is written.
    EXPECT_EQ(
        r.out,
        "七条评论分三页的新闻\n"
        "北京(10.0.1.1)的网友读者甲(1000000001)在 2024-03-01 08:07:00 "
        "说：第一页第一条评论，写得不错。\r\n"
        "上海(10.0.1.2)的网友读者乙(1000000002)在 2024-03-01 08:06:00 说：第一页第二条评论！\r\n"
        "广东广州(10.0.1.3)的网友读者丙(1000000003)在 2024-03-01 08:05:00 "
        "说：第一页第三条评论？\n");
    EXPECT_EQ(r.err.find("(2:2)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("采集完成"), std::string::npos) << r.err;
    EXPECT_TRUE(testing::ReadFolder(out_).empty());
}

TEST_F(CollectCli, InterruptDuringAPagePauseKeepsWhatWasCollected) {
    // A --delay of 30 leaves the child pausing between pages. SIGINT is sent once page one's
    // progress line appears, and the child must end within 5 seconds, so the pause cannot hold up
    // the stop.
    ChildProcess child(TIDEWELL_COLLECT_PATH,
                       {"--save-dir", out_.string(), "--delay", "30", "--per-file", "3",
                        writeList({viewer("seven-comments"), viewer("lengths")})},
                       env());
    ASSERT_TRUE(child.WaitForError(
        [](const std::string& err) { return err.find("1 页：") != std::string::npos; },
        std::chrono::seconds(20)));
    const auto pressed = std::chrono::steady_clock::now();
    child.Signal(SIGINT);
    ProcessResult r = child.Finish(std::chrono::seconds(20));
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(5));
    // Exit code 128 + SIGINT is 130.
    EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.err;
    EXPECT_NE(r.err.find("采集已停止！\n已停止：1 个地址未采集\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  2 " + viewer("lengths") + ": not collected (stopped)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("(2:2)"), std::string::npos) << r.err;
    auto files = testing::ReadFolder(out_);
    // Only page one's three comments were collected, and with --per-file 3 they fill exactly one
    // file of three lines. Nothing is written for the second address.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->first, "七条评论分三页的新闻.txt");
    EXPECT_EQ(std::count(files.begin()->second.begin(), files.begin()->second.end(), '\n'), 3);
}

TEST_F(CollectCli, BadInputIsRefusedWithOneLine) {
    // Each bad call must exit 2, print exactly one line on standard error and write nothing. The
    // empty case still gets --save-dir and --encoding from collect(), yet no list.
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{(work_ / "missing.txt").string()}, "cannot read the list file"},
        {{"--delay", "abc", writeList({viewer("x")})}, "--delay needs a number"},
        {{"--pages", "many", writeList({viewer("x")})}, "--pages needs a whole number"},
        {{"--bogus", writeList({viewer("x")})}, "unknown option --bogus"},
        {{}, "no address list"},
        {{"--settings", (work_ / "none.ini").string()}, "cannot read the settings file"},
    };
    for (const Case& c : cases) {
        auto r = collect(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.error;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(testing::ReadFolder(out_).empty());
    }
}

TEST_F(CollectCli, UnwritableSaveDirectoryIsRefusedBeforeAnyFetch) {
    // A regular file named blocker sits where a folder is needed, so creating out under it fails
    // with Not a directory.
    std::ofstream(work_ / "blocker") << "x";
    auto list = writeList({viewer("seven-comments"), viewer("same-title-a")});
    auto r =
        RunProcess(TIDEWELL_COLLECT_PATH,
                   {"--save-dir", (work_ / "blocker" / "out").string(), "--quiet", list}, env());
    EXPECT_EQ(r.exitCode, 2);
    // The exact match leaves no room for any other output before the refusal line.
    EXPECT_EQ(r.err, "tidewell-collect: cannot create the save folder " +
                         (work_ / "blocker" / "out").string() + "/: Not a directory\n");
}

TEST_F(CollectCli, SettingsFileGivesDefaultsAndTheList) {
    // what the desktop program leaves behind: its settings file and the list's side file
    const fs::path ini = work_ / "Brenvik·Tidewell.ini";
    std::ofstream(ini, std::ios::binary)
        << platform::local("[主界面]\r\n采集页数=1\r\n几条保存=2\r\n保存模板=#昵称#┊*┊#评论#");
    fs::create_directories(work_ / "inibin");
    // No list is given on the command line, so the addresses come from this side file in inibin
    // next to the settings file.
    std::ofstream(work_ / "inibin" / "主界面-列表.ibn", std::ios::binary)
        << viewer("seven-comments") << "\r\n";
    auto r = collect({"--settings", ini.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto files = testing::ReadFolder(out_);
    ASSERT_EQ(files.size(), 3u);  // page 1 only, two template lines a comment, two lines a file
    // The expected bytes show the template's ┊*┊ becoming CR LF between the nickname and the
    // comment, written in the local encoding.
    EXPECT_EQ(files["七条评论分三页的新闻.txt"],
              platform::local("读者甲\r\n第一页第一条评论，写得不错。\r\n"));
    // an option given on the command line wins over the file
    fs::remove_all(out_);
    // 全部 overrides the file's 2 per file, so page one's three comments end up in one file.
    r = collect({"--settings", ini.string(), "--per-file", "全部"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testing::ReadFolder(out_).size(), 1u);
}

// The text files follow the locale: UTF-8 in a UTF-8 one, GB18030 in any other; --encoding
// (and --utf8) choose, the last one given winning.
TEST_F(CollectCli, TextFilesFollowTheLocaleUnlessAnEncodingIsChosen) {
    const std::string list = writeList({viewer("same-title-a")});
    struct Case {
        std::vector<std::string> locale;
        std::vector<std::string> args;
        bool utf8;
    };
    // Both C.UTF-8 and zh_CN.utf8 count as UTF-8. LC_ALL=C overrides a UTF-8 LANG, and an empty
    // LANG falls back to GB18030.
    const Case cases[] = {
        {{"LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE="}, {}, true},
        {{"LANG=zh_CN.utf8", "LC_ALL=", "LC_CTYPE="}, {}, true},
        {{"LANG=C.UTF-8", "LC_ALL=C", "LC_CTYPE="}, {}, false},
        {{"LANG=zh_CN.GB18030", "LC_ALL=", "LC_CTYPE="}, {}, false},
        {{"LANG=", "LC_ALL=", "LC_CTYPE="}, {}, false},
        {{"LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE="}, {"--encoding", "gb18030"}, false},
        {{"LANG=C", "LC_ALL=", "LC_CTYPE="}, {"--encoding", "UTF-8"}, true},
        {{"LANG=C", "LC_ALL=", "LC_CTYPE="}, {"--utf8"}, true},
        {{"LANG=C", "LC_ALL=", "LC_CTYPE="}, {"--utf8", "--encoding", "gb18030"}, false},
    };
    for (const Case& c : cases) {
        // The trace names LANG, LC_ALL and the last option, so a failing case can be told apart.
        SCOPED_TRACE(c.locale[0] + " " + c.locale[1] + " " +
                     (c.args.empty() ? std::string() : c.args.back()));
        fs::remove_all(out_);
        // Running without collect() keeps gb18030 from being forced. --quiet and a nickname-only
        // template keep the single file short.
        std::vector<std::string> args = {"--save-dir", out_.string(), "--quiet", "--template",
                                         "#昵称#"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(list);
        std::vector<std::string> vars = env();
        vars.insert(vars.end(), c.locale.begin(), c.locale.end());
        const ProcessResult r = RunProcess(TIDEWELL_COLLECT_PATH, args, vars);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto files = testing::ReadFolder(out_);
        ASSERT_EQ(files.size(), 1u);
        const std::string& bytes = files.begin()->second;
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(platform::isValidUtf8(bytes), c.utf8);
        // Beyond the validity check, the bytes must come back unchanged from a round trip through
        // the other encoding. For example, UTF-8 output converted to local and back must match
        // itself.
        EXPECT_EQ(bytes, c.utf8 ? platform::utf8FromLocal(platform::localFromUtf8(bytes))
                                : platform::local(platform::utf8FromLocal(bytes)));
    }
    // Any encoding other than these two is refused with exit code 2.
    const ProcessResult bad = collect({"--encoding", "latin1", list});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--encoding is utf-8 or gb18030"), std::string::npos) << bad.err;
}

TEST_F(CollectCli, ListFromStandardInputInLocalEncoding) {
    // GB18030 bytes that are not valid UTF-8, with CR LF lines
    const std::string list = viewer("same-title-a") + "\r\n";
    // "-" makes the list come from standard input, which is passed as RunProcess's fourth
    // argument.
    auto r = RunProcess(TIDEWELL_COLLECT_PATH,
                        {"--save-dir", out_.string(), "--template", "#评论#", "-"}, env(), list);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testing::ReadFolder(out_).size(), 1u);
}

}  // namespace
}  // namespace tidewell

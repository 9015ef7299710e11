// The run's rules against pages held in memory: no server, no environment.

#include "collect/collection_engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "collect/run_texts.h"
#include "collect/tests/run_results.h"
#include "collect/text_settings.h"
#include "platform/encoding.h"
#include "platform/files.h"

namespace tidewell::collect {
namespace {

using platform::local;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Comment pages are asked for on this host, which run() passes as the options' comment host.
const std::string kHost = "comments.test";

// A viewer address carries its channel and newsid in the query, so the engine needs no article
// page to find the thread.
std::string viewer(const std::string& newsid) {
    return "http://news.example/comment/skin/default.html?channel=gn&newsid=" + newsid;
}

// The address the engine asks for page `page` of thread gn/newsid; the table keys of TableFetcher
// are built with it.
std::string pageAddress(const std::string& newsid, int page) {
    return CommentPageAddress({"gn", newsid}, page, kHost);
}

// A comment reply as the service writes it (local text); contents are UTF-8 here.
std::string reply(const std::string& title, const std::vector<std::string>& contents) {
    // Only the title and the contents go through local(); the other fields are ASCII. The `time`,
    // `nick` and `uid` fields come from the comment's index in the reply.
    std::string out =
        "var data={\"result\": {\"status\": {\"msg\": \"\", \"code\": 0}, "
        "\"news\": {\"title\": \"" +
        local(title) + "\"}, \"cmntlist\": [";
    for (size_t i = 0; i < contents.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += "{\"status\": \"M_PASS\", \"ip\": \"1.2.3.4\", \"area\": \"" + local("北京") +
               "\", \"content\": \"" + local(contents[i]) + "\", \"time\": \"T" +
               std::to_string(i) + "\", \"nick\": \"n" + std::to_string(i) + "\", \"uid\": \"" +
               std::to_string(i) + "\"}";
    }
    out += "]}}\n";
    return out;
}

// Comments that no two pages share.
std::vector<std::string> distinct(int page, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back("第" + std::to_string(page) + "页第" + std::to_string(i) + "条评论，说法" +
                      std::to_string(page * 1000 + i));
    }
    return out;
}

// Answers from a table; an address it does not hold gets no reply. A table entry may hold
// several replies, used one after the other (the last one stays).
class TableFetcher : public PageFetcher {
  public:
    void Add(const std::string& address, PageReply answer) {
        table_[address].push_back(std::move(answer));
    }
    void AddBody(const std::string& address, const std::string& body) {
        PageReply answer;
        answer.received = true;
        answer.status = 200;
        answer.body = body;
        Add(address, answer);
    }
    // Every request is logged before it is answered, including those onFetch answers, so tests can
    // count retries of an address the table lacks.
    PageReply Fetch(const PageRequest& request) override {
        const std::string& address = request.address;
        requests.push_back(address);
        asked.push_back({request.position, request.page});
        if (onFetch) {
            // onFetch may answer first; returning nullopt falls through to the table.
            if (auto answer = onFetch(address)) {
                return *answer;
            }
        }
        auto it = table_.find(address);
        if (it == table_.end()) {
            return {};
        }
        // The last reply of an entry is never popped, so it answers every later request; a single
        // entry stands for "the same answer every time".
        PageReply answer = it->second.front();
        if (it->second.size() > 1) {
            it->second.pop_front();
        }
        return answer;
    }

    std::vector<std::string> requests;
    // The list position and page of each request.
    std::vector<std::pair<int, int>> asked;
    std::function<std::optional<PageReply>(const std::string&)> onFetch;

  private:
    std::map<std::string, std::deque<PageReply>> table_;
};

// Keeps what the run reports so tests can compare it: the count from RunStarted, each Progress
// position, labels for every address and page in order, the last page text, the previews and the
// end message.
struct Recorder : RunObserver {
    void RunStarted(int count, const std::string&) override { started = count; }
    void Progress(int position, int) override { progress.push_back(position); }
    void AddressStarted(int position, int count, const std::string& address) override {
        labels.push_back(AddressLabel(position, count, address));
    }
    void PageReceived(const PageEvent& page) override {
        labels.push_back(PageLabel(page));
        if (onPage) {
            onPage(page);
        }
    }
    void PageText(const std::string& text) override { shown = text; }
    void PreviewPage(const std::string& text, const std::string& title) override {
        previews.push_back({text, title});
    }
    void RunEnded(const RunResult& result) override { message = EndMessage(result); }

    int started = 0;
    std::vector<int> progress;
    std::vector<std::string> labels;
    std::string shown;
    std::vector<std::pair<std::string, std::string>> previews;
    std::string message;
    std::function<void(const PageEvent&)> onPage;
};

class EngineTest : public ::testing::Test {
  protected:
    // The folder name holds the process id and the test's name, so parallel test processes and
    // separate tests do not share files.
    void SetUp() override {
        out_ = fs::temp_directory_path() /
               ("tw-engine-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(out_);
        settings_.Set(Setting::SaveDirectory, platform::localPath(out_));
    }
    void TearDown() override { fs::remove_all(out_); }

    // Members are joined with CRLF, which the list splits on; a bare LF does not split it (see
    // EmptyListStartsNothing).
    void setList(const std::vector<std::string>& addresses) {
        std::string list;
        for (const std::string& a : addresses) {
            list += a + "\r\n";
        }
        settings_.Set(Setting::AddressList, list);
    }
    // A thread of pages, each with the given number of distinct comments, then an empty page.
    void addThread(const std::string& newsid, const std::string& title,
                   const std::vector<int>& pages) {
        // Page numbers start at 1; the empty page added after the loop ends a thread that has no
        // page limit.
        int page = 1;
        for (int count : pages) {
            fetcher_.AddBody(pageAddress(newsid, page), reply(title, distinct(page, count)));
            ++page;
        }
        fetcher_.AddBody(pageAddress(newsid, page), reply(title, {}));
    }
    RunResult run(bool preview = false) {
        EngineOptions options;
        options.commentHost = kHost;
        options.defaultSaveFolder = platform::localPath(out_);
        options.finishedPositions = finished_;
        // The pause hook records each wait in milliseconds and does not sleep. It runs onWait,
        // then returns false once a stop has been asked for, which is how the tests stop a run in
        // its first pause.
        options.wait = [this](milliseconds duration) {
            waits_.push_back(static_cast<int>(duration.count()));
            if (onWait) {
                onWait();
            }
            return !stop_.Requested();
        };
        CollectionEngine engine(settings_, fetcher_, recorder_, stop_, options);
        return engine.Run(preview);
    }
    std::string file(const std::string& utf8Name) {
        return platform::readWholeFile(platform::localPath(out_ / utf8Name)).value_or("<none>");
    }
    // Lines of a file, the last one with or without its line break.
    size_t lines(const std::string& utf8Name) {
        const std::string text = file(utf8Name);
        const auto breaks = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
    }
    size_t fileCount() {
        size_t n = 0;
        if (fs::exists(out_)) {
            for ([[maybe_unused]] const auto& e : fs::directory_iterator(out_)) {
                ++n;
            }
        }
        return n;
    }
    // Counts requests whose address holds "newsid=<id>&"; the trailing & keeps id t from matching
    // ids such as tx.
    size_t requestsOf(const std::string& newsid) {
        size_t n = 0;
        for (const std::string& r : fetcher_.requests) {
            n += r.find("newsid=" + newsid + "&") != std::string::npos;
        }
        return n;
    }

    TextSettings settings_;
    TableFetcher fetcher_;
    Recorder recorder_;
    StopRequest stop_;
    std::vector<int> waits_;
    std::function<void()> onWait;
    PositionSet finished_;
    fs::path out_;
};

// The blank second line takes position 2, so the count is 3 and progress reaches 3, yet no label
// or request is made for it.
TEST_F(EngineTest, BlankLinesCountButCollectNothing) {
    addThread("a", "甲", {3});
    addThread("b", "乙", {2});
    settings_.Set(Setting::AddressList, viewer("a") + "\r\n  \r\n" + viewer("b") + "\r\n");
    const RunResult result = run();
    EXPECT_EQ(recorder_.started, 3);
    EXPECT_EQ(recorder_.progress, (std::vector<int>{1, 2, 3}));
    const std::vector<std::string> labels = {
        AddressLabel(1, 3, viewer("a")), local("(3:1) 1 页：甲"), local("(3:1) 2 页：甲"),
        AddressLabel(3, 3, viewer("b")), local("(3:3) 1 页：乙"), local("(3:3) 2 页：乙")};
    EXPECT_EQ(recorder_.labels, labels);
    EXPECT_EQ(lines("甲.txt"), 3u);
    EXPECT_EQ(lines("乙.txt"), 2u);
    ASSERT_EQ(result.addresses.size(), 2u);
    // Two pages were received for thread a: its 3 comments and the empty page that ends it.
    EXPECT_EQ(testing::addressesOf(result)[0].pages, 2);
    EXPECT_EQ(testing::addressesOf(result)[0].records, 3);
    EXPECT_EQ(testing::addressesOf(result)[0].kept, 3);
    ASSERT_EQ(testing::addressesOf(result)[0].files.size(), 1u);
    EXPECT_EQ(testing::addressesOf(result)[0].files[0].size, file("甲.txt").size());
    EXPECT_EQ(recorder_.message, local("采集完成！"));
    EXPECT_FALSE(result.stopped);
}

// The end message's first line says what the run came to; a run with nothing wrong keeps the
// design's words exactly.
TEST(EndMessage, FirstLineIsHonest) {
    // One fetch failure and one file failure; the cases below mix them with stops and left-out
    // addresses.
    Failure fetch;
    fetch.kind = FailureKind::HttpStatus;
    fetch.code = 404;
    fetch.address = "http://a/1";
    fetch.page = 2;
    Failure file;
    file.kind = FailureKind::FileUnwritable;
    file.path = "/out/t.txt";
    struct Case {
        bool stopped;
        std::vector<Failure> failures;
        std::vector<LeftAddress> left;
        std::string message;
        bool wentWell;
    };
    // Each case gives the whole end message and whether the run went well; only the first case,
    // not stopped with no failures, went well.
    const Case cases[] = {
        {false, {}, {}, "采集完成！", true},
        {true, {}, {{2, "http://a/2"}}, "采集已停止！\r\n已停止：1 个地址未采集", false},
        {true, {}, {}, "采集已停止！", false},
        {false,
         {fetch, file},
         {},
         "采集完成，但有 1 个地址失败：\r\n采集失败：http://a/1（HTTP status 404 on comment page "
         "2）\r\n无法写入：/out/t.txt",
         false},
        {false,
         {file, file},
         {},
         "采集完成，但有 2 个文件无法写入：\r\n无法写入：/out/t.txt\r\n无法写入：/out/t.txt",
         false},
        {true,
         {fetch},
         {{3, "http://a/3"}},
         "采集已停止！\r\n采集失败：http://a/1（HTTP status 404 on comment page 2）\r\n已停止：1 "
         "个地址未采集",
         false},
    };
    for (const Case& c : cases) {
        RunResult result;
        result.stopped = c.stopped;
        for (const Failure& failure : c.failures) {
            result.failures.push_back(failure);
        }
        for (const LeftAddress& left : c.left) {
            result.left.push_back(left);
        }
        EXPECT_EQ(EndMessage(result), local(c.message));
        EXPECT_EQ(WentWell(result), c.wentWell) << c.message;
    }
}

TEST_F(EngineTest, EmptyListStartsNothing) {
    // An empty list has no members and nothing starts. CRLF makes one blank member, so RunStarted
    // hears 1 but nothing is fetched.
    for (const std::string list : {"", "\r\n"}) {
        settings_.Set(Setting::AddressList, list);
        const RunResult result = run();
        EXPECT_EQ(recorder_.started, list.empty() ? 0 : 1);
        EXPECT_TRUE(fetcher_.requests.empty());
        EXPECT_TRUE(result.addresses.empty());
    }
    // a bare LF does not split: one member, which no fetch reaches
    settings_.Set(Setting::AddressList, "\n");
    const RunResult result = run();
    // The whole "\n" line is one member that is not a viewer address. It is asked for three times
    // as an article page, gets no reply, and fails its address without writing a file.
    EXPECT_EQ(fetcher_.requests.size(), 3u);  // the article page, tried three times
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(fileCount(), 0u);
}

TEST_F(EngineTest, HowAThreadEnds) {
    struct Case {
        const char* name;
        std::vector<int> pages;  // comments a page; a thread ends with an empty page
        const char* pageLimit;
        int expectedRequests;
        size_t expectedLines;
    };
    // Traces: with no limit, 3 full pages plus the empty page make 4 requests and 15 lines. A
    // limit of 2 stops after 2 requests, so the empty page is never asked. A limit of 9 over one
    // page asks 2. An empty first page asks only 1.
    const Case cases[] = {
        {"no limit: pages until an empty one", {5, 5, 5}, "全部", 4, 15},
        {"limit 2", {5, 5, 5}, "2", 2, 10},
        {"full-width limit", {5, 5, 5}, "２", 2, 10},
        {"limit above the pages", {5}, "9", 2, 5},
        {"first page empty", {}, "0", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh table and an empty folder, so requests and lines are
        // counted for that case alone.
        fetcher_ = TableFetcher();
        fs::remove_all(out_);
        addThread("t", "标题", c.pages);
        setList({viewer("t")});
        settings_.Set(Setting::PageLimit, local(c.pageLimit));
        run();
        EXPECT_EQ(static_cast<int>(fetcher_.requests.size()), c.expectedRequests);
        EXPECT_EQ(lines("标题.txt"), c.expectedLines);
    }
}

// With five full pages the run would make six requests; the limit set to 3 once page 2 arrives
// makes page 3 the last, so there are 3 requests.
TEST_F(EngineTest, PageLimitIsReadBeforeEveryPage) {
    addThread("t", "标题", {5, 5, 5, 5, 5});
    setList({viewer("t")});
    recorder_.onPage = [&](const PageEvent& page) {
        if (page.page == 2) {
            settings_.Set(Setting::PageLimit, "3");
        }
    };
    run();
    EXPECT_EQ(fetcher_.requests.size(), 3u);
}

// Page 2 claims a total of 999999, yet every page event reports 250, the total from the thread's
// first page. The reported page count is 2 under a limit of 2 and 3 otherwise.
TEST_F(EngineTest, PagesCarryTheThreadsTotalFromItsFirstPage) {
    const auto counted = [](long long total, int page) {
        std::string body = reply("标题", distinct(page, 2));
        const std::string count =
            "\"count\": {\"show\": 2, \"total\": " + std::to_string(total) + "}, ";
        return body.insert(body.find("\"news\""), count);
    };
    const struct {
        std::string limit;
        int pages;
    } cases[] = {{"", 3}, {"2", 2}, {"9", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        // A separate newsid for each case keeps the table entries of the cases apart.
        const std::string id = "t" + c.limit;
        fetcher_.AddBody(pageAddress(id, 1), counted(250, 1));
        fetcher_.AddBody(pageAddress(id, 2), counted(999999, 2));
        fetcher_.AddBody(pageAddress(id, 3), reply("标题", {}));
        setList({viewer(id)});
        settings_.Set(Setting::PageLimit, c.limit);
        std::vector<std::pair<long long, int>> seen;
        recorder_.onPage = [&](const PageEvent& page) {
            seen.emplace_back(page.total, page.pages);
        };
        run();
        ASSERT_FALSE(seen.empty());
        for (const auto& [total, pages] : seen) {
            EXPECT_EQ(total, 250);
            EXPECT_EQ(pages, c.pages);
        }
    }
}

TEST_F(EngineTest, ThreadsWithoutACountHaveNoTotal) {
    addThread("t", "标题", {5, 5});
    setList({viewer("t")});
    std::vector<std::pair<long long, int>> seen;
    recorder_.onPage = [&](const PageEvent& page) { seen.emplace_back(page.total, page.pages); };
    run();
    ASSERT_FALSE(seen.empty());
    for (const auto& [total, pages] : seen) {
        EXPECT_EQ(total, 0);
        EXPECT_EQ(pages, 0);
    }
}

// The settings change when page 1 arrives. Page 1's comments keep the first template; on page 2,
// the 3-character comment falls below the new minimum of 5 and the other takes the new template.
// The last line has no line break.
TEST_F(EngineTest, RangeAndTemplateAreReadForEveryComment) {
    fetcher_.AddBody(pageAddress("t", 1), reply("标题", {"一二三", "一二三四五六"}));
    fetcher_.AddBody(pageAddress("t", 2), reply("标题", {"七八九", "七八九十一二"}));
    fetcher_.AddBody(pageAddress("t", 3), reply("标题", {}));
    setList({viewer("t")});
    settings_.Set(Setting::Template, local("#评论#"));
    recorder_.onPage = [&](const PageEvent& page) {
        if (page.page == 1) {
            settings_.Set(Setting::MinLength, "5");
            settings_.Set(Setting::Template, local("<#评论#>"));
        }
    };
    run();
    EXPECT_EQ(file("标题.txt"), local("一二三\r\n一二三四五六\r\n<七八九十一二>"));
}

// The page's only comment, 300 characters long, is filtered out; a page that keeps nothing ends
// the thread, so page 2 is never asked.
TEST_F(EngineTest, FilteredPageEndsTheThread) {
    fetcher_.AddBody(pageAddress("t", 1), reply("标题", {std::string(300, 'x')}));
    fetcher_.AddBody(pageAddress("t", 2), reply("标题", {"kept"}));
    setList({viewer("t")});
    const RunResult result = run();
    EXPECT_EQ(fetcher_.requests.size(), 1u);
    EXPECT_EQ(file("标题.txt"), "");
    EXPECT_EQ(testing::addressesOf(result)[0].records, 1);
    EXPECT_EQ(testing::addressesOf(result)[0].kept, 0);
}

// Page 2 repeats page 1 exactly, so the thread ends there: its comments are shown but not written,
// page 3 is never asked, and only page 1 is followed by the 500 ms pause.
TEST_F(EngineTest, RepeatedPageIsShownButNotKeptAndNotPaused) {
    const std::string page = reply("标题", distinct(1, 10));
    fetcher_.AddBody(pageAddress("t", 1), page);
    fetcher_.AddBody(pageAddress("t", 2), page);
    fetcher_.AddBody(pageAddress("t", 3), reply("标题", distinct(3, 10)));
    setList({viewer("t")});
    settings_.Set(Setting::PageDelay, "0.5");
    run();
    EXPECT_EQ(fetcher_.requests.size(), 2u);
    EXPECT_EQ(lines("标题.txt"), 10u);
    EXPECT_EQ(waits_, std::vector<int>{500});  // after page 1 only
    EXPECT_FALSE(recorder_.shown.empty());
}

// Full-width digits with a unit suffix read as 0.25 s: three 250 ms pauses for two pages and the
// empty one. Zero, empty, non-numeric and a value below one millisecond give no pause.
TEST_F(EngineTest, PauseFollowsEveryPageIncludingTheEmptyOne) {
    addThread("t", "标题", {5, 5});
    setList({viewer("t")});
    settings_.Set(Setting::PageDelay, local("０.２５秒"));
    run();
    EXPECT_EQ(waits_, (std::vector<int>{250, 250, 250}));
    waits_.clear();
    for (const char* none : {"0", "", "abc", "0.00000001"}) {
        settings_.Set(Setting::PageDelay, none);
        run();
    }
    EXPECT_TRUE(waits_.empty());
}

// The unknown thread gets no reply three times: it waits 1000 ms, then 3000 ms, then fails at
// position 1, and the next address is still collected.
TEST_F(EngineTest, FetchWithoutReplyIsRetriedThenReported) {
    setList({viewer("gone"), viewer("t")});
    addThread("t", "标题", {2});
    const RunResult result = run();
    EXPECT_EQ(waits_, (std::vector<int>{1000, 3000}));
    EXPECT_EQ(requestsOf("gone"), 3u);
    EXPECT_EQ(recorder_.message,
              local("采集完成，但有 1 个地址失败：\r\n采集失败：") + viewer("gone") +
                  local("（no reply on comment page 1, also after two retries）"));
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures.front().position, 1);
    EXPECT_TRUE(testing::addressesOf(result)[0].failed);
    EXPECT_EQ(lines("标题.txt"), 2u);  // the run goes on with the next address
}

// The first answer to page 1 is an empty PageReply (no reply); the one after the single 1000 ms
// wait is used, so nothing fails.
TEST_F(EngineTest, ReplyAfterARetryIsUsed) {
    fetcher_.Add(pageAddress("t", 1), PageReply{});
    fetcher_.AddBody(pageAddress("t", 1), reply("标题", distinct(1, 4)));
    fetcher_.AddBody(pageAddress("t", 2), reply("标题", {}));
    setList({viewer("t")});
    const RunResult result = run();
    EXPECT_EQ(waits_, std::vector<int>{1000});
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(lines("标题.txt"), 4u);
}

// The stop comes in the pause after a's page 1, so only that page is asked for and written. The
// blank line is not a left-out address; b is the only one.
TEST_F(EngineTest, StopInAPauseKeepsThePagesAndLeavesTheRest) {
    addThread("a", "甲", {3, 3, 3});
    addThread("b", "乙", {3});
    setList({viewer("a"), "", viewer("b")});
    settings_.Set(Setting::PageDelay, "20");
    onWait = [&] { stop_.Request(); };
    const RunResult result = run();
    EXPECT_EQ(fetcher_.requests.size(), 1u);
    EXPECT_EQ(lines("甲.txt"), 3u);
    EXPECT_EQ(fileCount(), 1u);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.left.size(), 1u);
    EXPECT_TRUE(testing::addressesOf(result)[0].stopped);
    EXPECT_EQ(recorder_.message, local("采集已停止！\r\n已停止：1 个地址未采集"));
}

// Position 3 was finished by an earlier part of the run, so after the stop in the first pause only
// position 2 is left out.
TEST_F(EngineTest, StopInAResumedRunLeavesOutOnlyWhatNoPartOfTheRunCollected) {
    addThread("a", "甲", {3, 3});
    addThread("b", "乙", {3});
    setList({viewer("a"), viewer("b"), viewer("c")});
    finished_ = {3};
    settings_.Set(Setting::PageDelay, "20");
    onWait = [&] { stop_.Request(); };
    const RunResult result = run();
    EXPECT_EQ(result.left.size(), 1u);
    ASSERT_EQ(result.left.size(), 1u);
    EXPECT_EQ(result.left.front().position, 2);
    EXPECT_EQ(recorder_.message, local("采集已停止！\r\n已停止：1 个地址未采集"));
}

// The reply to page 2 says it was stopped, so page 1's lines stay, no retry waits, and the address
// is stopped rather than failed. Only b is left out.
TEST_F(EngineTest, StopDuringAFetchCountsThePageAsNotReceived) {
    addThread("a", "甲", {3, 3, 3});
    setList({viewer("a"), viewer("b")});
    fetcher_.onFetch = [&](const std::string& address) -> std::optional<PageReply> {
        if (address == pageAddress("a", 2)) {
            stop_.Request();
            PageReply stopped;
            stopped.stopped = true;
            return stopped;
        }
        return std::nullopt;
    };
    const RunResult result = run();
    EXPECT_EQ(fetcher_.requests.size(), 2u);
    EXPECT_TRUE(waits_.empty());  // no retry after a stop
    EXPECT_EQ(lines("甲.txt"), 3u);
    EXPECT_EQ(testing::addressesOf(result)[0].pages, 1);
    EXPECT_TRUE(testing::addressesOf(result)[0].stopped);
    EXPECT_FALSE(testing::addressesOf(result)[0].failed);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.left.size(), 1u);
}

// A retryAfter of -1 means the reply has no Retry-After.
PageReply status(int code, int retryAfter = -1) {
    PageReply answer;
    answer.received = true;
    answer.status = code;
    answer.body = "<html>error</html>";
    answer.retryAfterSeconds = retryAfter;
    return answer;
}

PageReply body(const std::string& text) {
    PageReply answer;
    answer.received = true;
    answer.status = 200;
    answer.body = text;
    return answer;
}

// A reply the service itself marks as failed: its status code is 3 and it has no comments.
const std::string kBusy =
    "var data={\"result\": {\"status\": {\"msg\": \"busy\", \"code\": 3}, \"cmntlist\": []}}";

// How a page that fails is tried again, and what a failed address leaves: the pages before it
// are written, nothing after it is asked for, and the end message names the address.
TEST_F(EngineTest, FailedPages) {
    struct Case {
        const char* name;
        std::vector<PageReply> page2;  // the answers to page 2, one per request
        std::vector<int> waits;
        bool failed;
        FailureKind kind;
        int code;
        size_t lines;
    };
    const std::string page2 = reply("标题", distinct(2, 4));
    // Each case lists page 2's answers in request order. A Retry-After sets the one wait (7 s
    // gives 7000 ms) up to 60000 ms, so 600 s waits 60000. 404 fails with no retry. Other repeated
    // failures wait 1000 and 3000 ms, then fail with the last answer's code.
    const Case cases[] = {
        {"503, then the page", {status(503), body(page2)}, {1000}, false, {}, 0, 8},
        {"429 asking for 7 s", {status(429, 7), body(page2)}, {7000}, false, {}, 0, 8},
        {"Retry-After capped", {status(503, 600), body(page2)}, {60000}, false, {}, 0, 8},
        {"408 and 500 three times",
         {status(408), status(500), status(500)},
         {1000, 3000},
         true,
         FailureKind::HttpStatus,
         500,
         4},
        {"404 fails at once", {status(404)}, {}, true, FailureKind::HttpStatus, 404, 4},
        {"busy, then the page", {body(kBusy), body(page2)}, {1000}, false, {}, 0, 8},
        {"busy three times", {body(kBusy)}, {1000, 3000}, true, FailureKind::ServiceError, 3, 4},
        {"no reply three times", {PageReply{}}, {1000, 3000}, true, FailureKind::NoReply, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fetcher_ = TableFetcher();
        waits_.clear();
        fs::remove_all(out_);
        fetcher_.AddBody(pageAddress("t", 1), reply("标题", distinct(1, 4)));
        for (const PageReply& answer : c.page2) {
            fetcher_.Add(pageAddress("t", 2), answer);
        }
        fetcher_.AddBody(pageAddress("t", 3), reply("标题", {}));
        // A second address shows that the run goes on after a failed one.
        setList({viewer("t"), viewer("next")});
        fetcher_.AddBody(pageAddress("next", 1), reply("下一个", {}));
        const RunResult result = run();
        EXPECT_EQ(waits_, c.waits);
        EXPECT_EQ(lines("标题.txt"), c.lines);
        // page 1, the answers to page 2, page 3 unless the thread failed at page 2
        const size_t page2Requests = c.failed ? c.waits.size() + 1 : c.page2.size();
        EXPECT_EQ(requestsOf("t"), 1 + page2Requests + (c.failed ? 0 : 1));
        ASSERT_EQ(result.addresses.size(), 2u);
        EXPECT_EQ(testing::addressesOf(result)[0].failed, c.failed);
        EXPECT_FALSE(testing::addressesOf(result)[1].failed);  // the run goes on
        if (c.failed) {
            ASSERT_EQ(result.failures.size(), 1u);
            EXPECT_EQ(result.failures.front().kind, c.kind);
            EXPECT_EQ(result.failures.front().code, c.code);
            EXPECT_EQ(result.failures.front().page, 2);
            EXPECT_EQ(recorder_.message, local("采集完成，但有 1 个地址失败：\r\n采集失败：") +
                                             viewer("t") + local("（") +
                                             local(FailureReason(result.failures.front())) +
                                             local("）"));
        } else {
            EXPECT_TRUE(result.failures.empty());
            EXPECT_EQ(recorder_.message, local("采集完成！"));
        }
    }
}

// An article page that fails or names no thread fails its address: no comment page is asked
// for and no file is written.
TEST_F(EngineTest, ArticlePagesThatNameNoThread) {
    struct Case {
        const char* name;
        PageReply answer;
        FailureKind kind;
        int code;
    };
    // The cases cover an HTTP error, an article page without channel and newsid, one with a
    // channel only, and no reply at all. Each fails at page 0.
    const Case cases[] = {
        {"404", status(404), FailureKind::HttpStatus, 404},
        {"500 three times", status(500), FailureKind::HttpStatus, 500},
        {"the portal's home page", body("<html>news</html>"), FailureKind::NoThread, 0},
        {"a channel but no newsid", body("channel:'gn'"), FailureKind::NoThread, 0},
        {"no reply", PageReply{}, FailureKind::NoReply, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fetcher_ = TableFetcher();
        fs::remove_all(out_);
        fetcher_.Add("http://news.example/gn/a.html", c.answer);
        setList({"http://news.example/gn/a.html"});
        const RunResult result = run();
        // Only the article page is ever asked for; no comment page follows a failure there.
        for (const std::string& request : fetcher_.requests) {
            EXPECT_EQ(request, "http://news.example/gn/a.html");
        }
        EXPECT_EQ(fileCount(), 0u);
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures.front().kind, c.kind);
        EXPECT_EQ(result.failures.front().code, c.code);
        EXPECT_EQ(result.failures.front().page, 0);
    }
}

// The first thread has no comments, so the preview is the second thread's first page: 3 comments
// in three lines with 2 line breaks. The preview asks the run to stop, so the third thread is
// never asked, nothing is written and the result is not marked stopped.
TEST_F(EngineTest, PreviewShowsTheFirstPageWithComments) {
    addThread("empty", "无评论", {});
    addThread("t", "七条评论", {3, 3, 1});
    addThread("later", "后面", {3});
    setList({viewer("empty"), viewer("t"), viewer("later")});
    settings_.Set(Setting::PageDelay, "1");
    const RunResult result = run(true);
    ASSERT_EQ(recorder_.previews.size(), 1u);
    EXPECT_EQ(recorder_.previews[0].second, local("七条评论"));
    EXPECT_EQ(
        std::count(recorder_.previews[0].first.begin(), recorder_.previews[0].first.end(), '\n'),
        2);  // three lines; the page's last break goes with duplicate removal
    EXPECT_EQ(recorder_.shown, recorder_.previews[0].first);
    EXPECT_TRUE(stop_.Requested());
    EXPECT_EQ(requestsOf("later"), 0u);
    EXPECT_EQ(waits_,
              std::vector<int>{1000});  // after the empty thread's page, none after the preview
    EXPECT_EQ(fileCount(), 0u);
    EXPECT_TRUE(fs::exists(out_));  // the save directory is made all the same
    EXPECT_TRUE(result.preview);
    EXPECT_FALSE(result.stopped);
}

TEST_F(EngineTest, ArticlePageNamesTheThread) {
    // The article page's script names the channel and the newsid, and the comment pages are then
    // asked for that thread.
    fetcher_.AddBody("http://news.example/gn/x.html", "<script>channel:'gn',newsid:'t'</script>");
    addThread("t", "文章", {2});
    setList({"http://news.example/gn/x.html"});
    const RunResult result = run();
    EXPECT_EQ(testing::addressesOf(result)[0].key.newsid, "t");
    EXPECT_EQ(testing::addressesOf(result)[0].title, local("文章"));
    EXPECT_EQ(lines("文章.txt"), 2u);
}

// Expected requests: position 1 asks page 0, 1 and 2. The blank position 2 asks nothing. Position
// 3 asks page 1 twice, because its first reply is empty, then page 2.
TEST_F(EngineTest, EveryRequestNamesItsListPositionAndPage) {
    // The article page is page 0; a blank line still counts as a position; a retry asks again
    // for the same page.
    fetcher_.AddBody("http://news.example/gn/x.html", "<script>channel:'gn',newsid:'t'</script>");
    addThread("t", "文章", {2});
    fetcher_.Add(pageAddress("u", 1), PageReply{});
    addThread("u", "又", {1});
    setList({"http://news.example/gn/x.html", "", viewer("u")});
    run();
    const std::vector<std::pair<int, int>> asked = {{1, 0}, {1, 1}, {1, 2}, {3, 1}, {3, 1}, {3, 2}};
    EXPECT_EQ(fetcher_.asked, asked);
}

// PerFile becomes 2 when the empty page 3 arrives, before the thread is written, so its 5 lines
// are split 2, 2 and 1 over three numbered files.
TEST_F(EngineTest, PerFileIsReadWhenTheThreadIsWritten) {
    addThread("t", "分", {3, 2});
    setList({viewer("t")});
    recorder_.onPage = [&](const PageEvent& page) {
        if (page.page == 3) {
            settings_.Set(Setting::PerFile, "2");
        }
    };
    const RunResult result = run();
    EXPECT_EQ(lines("分.txt"), 2u);
    EXPECT_EQ(lines("分_1.txt"), 2u);
    EXPECT_EQ(lines("分_2.txt"), 1u);
    EXPECT_EQ(testing::addressesOf(result)[0].files.size(), 3u);
}

}  // namespace
}  // namespace tidewell::collect

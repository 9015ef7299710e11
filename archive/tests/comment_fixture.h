#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "collect/comment_service.h"
#include "platform/encoding.h"

// A small archive of two runs over two threads, for the tests of what the archive shows:
//   run 1 collects gn/t1 (c1 .. c5) and gn/t2 (d1, d2), both swept;
//   run 2 collects gn/t1 again (c5 taken down, c6 new, swept) and fails on gn/t2.
namespace tidewell::archive::testing {

struct FixtureComment {
    const char* mid;
    const char* time;
    const char* nick;
    const char* area;
    const char* content;  // UTF-8
};

inline const std::vector<FixtureComment>& FixtureComments() {
    static const std::vector<FixtureComment> table = {
        {"c1", "2024-03-01 08:10:00", "甲", "北京", "今天天气很好"},
        {"c2", "2024-03-01 08:40:00", "乙", "北京", "天气预报说明天下雨"},
        {"c3", "2024-03-01 09:05:00", "丙", "上海", "我不同意这个看法"},
        {"c4", "2024-03-01 10:30:00", "丁", "上海", "Hello World 天气"},
        {"c5", "2024-03-01 10:45:00", "戊", "广东", "被删除的评论"},
        {"c6", "2024-03-02 07:00:00", "己", "北京", "新来的评论 天气"},
        {"d1", "2024-03-01 12:00:00", "庚", "四川", "另一条新闻的评论天气"},
        {"d2", "2024-03-01 12:01:00", "辛", "北京", "短"},
    };
    return table;
}

inline const FixtureComment& FixtureCommentOf(const std::string& mid) {
    for (const auto& c : FixtureComments()) {
        if (mid == c.mid) {
            return c;
        }
    }
    return FixtureComments().front();
}

// The reason run 2 gives for gn/t2: long, so that a view that cuts it short shows.
inline const std::string kFixtureFailure = platform::localFromUtf8(
    "评论服务拒绝了请求（HTTP 503），重试三次后仍然失败；请稍后再试，或在更多设置中降低每秒请求数"
    "以免再次被拒绝。");

// A comment reply of the service, in local text.
inline std::string FixtureReply(const std::string& title, long long total,
                                const std::vector<std::string>& mids) {
    std::string text =
        "var data={\"result\": {\"status\": {\"msg\": \"\", \"code\": 0}, \"count\": "
        "{\"show\": 1, \"total\": " +
        std::to_string(total) + "}, \"news\": {\"channel\": \"gn\", \"title\": \"" + title +
        "\"}, \"cmntlist\": [";
    for (size_t i = 0; i < mids.size(); ++i) {
        const auto& c = FixtureCommentOf(mids[i]);
        text += std::string(i > 0 ? ", " : "") + "{\"status\": \"M_PASS\", \"mid\": \"" + c.mid +
                "\", \"area\": \"" + c.area + "\", \"content\": \"" + c.content +
                "\", \"time\": \"" + c.time + "\", \"nick\": \"" + c.nick + "\", \"uid\": \"1\"}";
    }
    text += "]}};\n";
    return platform::localFromUtf8(text);
}

inline collect::PageReply FixturePage(int status, std::string body) {
    collect::PageReply reply;
    reply.received = true;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// Writes the archive; false when anything failed.
inline bool WriteFixtureArchive(const std::string& path) {
    Result<Archive> opened = Archive::Open(path);
    if (!opened) {
        return false;
    }
    Archive& a = *opened;
    Millis clock = 1'709'251'200'000;  // 2024-03-01 00:00 UTC
    a.SetClock([&clock] { return clock += 60'000; });
    const collect::ThreadKey t1{"gn", "t1"};
    const collect::ThreadKey t2{"gn", "t2"};
    const std::string a1 = collect::CommentPageAddress(t1, 1);
    const std::string a2 = collect::CommentPageAddress(t2, 1);
    const std::string title1 = "第一条新闻";
    const std::string title2 = "第二条新闻";
    bool ok = true;
    auto check = [&ok](const auto& result) { ok = ok && result.ok(); };

    Result<RunId> run1 = a.BeginRun(a1 + "\r\n" + a2, "{}", "/tmp");
    if (!run1) {
        return false;
    }
    check(a.BeginAddress(*run1, 1, a1));
    check(a.RecordReply(*run1, 1, a1,
                        FixturePage(200, FixtureReply(title1, 5, {"c5", "c4", "c3", "c2", "c1"}))));
    check(a.EndAddress(*run1, 1,
                       {AddressEnding::Collected, t1, platform::localFromUtf8(title1), ""}));
    check(a.MarkSweep(*run1, 1, t1));
    check(a.BeginAddress(*run1, 2, a2));
    check(a.RecordReply(*run1, 2, a2, FixturePage(200, FixtureReply(title2, 2, {"d2", "d1"}))));
    check(a.EndAddress(*run1, 2,
                       {AddressEnding::Collected, t2, platform::localFromUtf8(title2), ""}));
    check(a.MarkSweep(*run1, 2, t2));
    check(a.EndRun(*run1, RunEnding::Finished));

    clock += 86'400'000;
    Result<RunId> run2 = a.BeginRun(a1 + "\r\n" + a2, "{}", "/tmp");
    if (!run2) {
        return false;
    }
    check(a.BeginAddress(*run2, 1, a1));
    check(a.RecordReply(*run2, 1, a1,
                        FixturePage(200, FixtureReply(title1, 5, {"c6", "c4", "c3", "c2", "c1"}))));
    check(a.EndAddress(*run2, 1,
                       {AddressEnding::Collected, t1, platform::localFromUtf8(title1), ""}));
    check(a.MarkSweep(*run2, 1, t1));
    check(a.BeginAddress(*run2, 2, a2));
    check(a.RecordReply(*run2, 2, a2, FixturePage(503, "busy")));
    check(a.EndAddress(*run2, 2, {AddressEnding::Failed, t2, "", kFixtureFailure}));
    check(a.EndRun(*run2, RunEnding::Failed));
    return ok;
}

// An article page whose address names no thread it reached: its reading failed before any
// comment page.
inline const std::string kFixtureArticle = "http://news.example/c/2024-03-03/doc-gone.shtml";
inline const std::string kFixtureArticleFailure = platform::localFromUtf8(
    "文章页面返回 HTTP 404（页面不存在或已被删除），没有找到评论主题，因此没有请求任何评论页；"
    "请检查地址是否完整。");
// A thread whose first comment page failed: the index never saw it.
inline const collect::ThreadKey kFixtureUnread{"gn", "t3"};

// Adds run 3 to the fixture archive: kFixtureArticle fails at its article page, gn/t3 at its
// first comment page. False when anything failed.
inline bool AddUnreadThreads(const std::string& path) {
    Result<Archive> opened = Archive::Open(path);
    if (!opened) {
        return false;
    }
    Archive& a = *opened;
    const std::string a3 = collect::CommentPageAddress(kFixtureUnread, 1);
    bool ok = true;
    auto check = [&ok](const auto& result) { ok = ok && result.ok(); };
    Result<RunId> run = a.BeginRun(kFixtureArticle + "\r\n" + a3, "{}", "/tmp");
    if (!run) {
        return false;
    }
    check(a.BeginAddress(*run, 1, kFixtureArticle));
    check(a.RecordReply(*run, 1, kFixtureArticle, FixturePage(404, "not found")));
    check(a.EndAddress(*run, 1, {AddressEnding::Failed, {}, "", kFixtureArticleFailure}));
    check(a.BeginAddress(*run, 2, a3));
    check(a.RecordReply(*run, 2, a3, FixturePage(503, "busy")));
    check(a.EndAddress(*run, 2, {AddressEnding::Failed, kFixtureUnread, "", kFixtureFailure}));
    check(a.EndRun(*run, RunEnding::Failed));
    return ok;
}

}  // namespace tidewell::archive::testing

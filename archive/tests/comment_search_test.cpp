// What the archive shows of its threads and comments, and the search of the comments' texts.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/sqlite.h"
#include "archive/tests/archive_test_support.h"
#include "archive/tests/comment_fixture.h"
#include "platform/encoding.h"

namespace tidewell::archive {
namespace {

using testing::FixtureComments;
using testing::TempFolder;
using testing::WriteFixtureArchive;

// The two threads that WriteFixtureArchive collects.
const collect::ThreadKey kT1{"gn", "t1"};
const collect::ThreadKey kT2{"gn", "t2"};

// A set, so the comparisons ignore the order of the hits.
std::set<std::string> mids(const std::vector<CommentText>& comments) {
    std::set<std::string> out;
    for (const CommentText& c : comments) {
        out.insert(c.comment.key);
    }
    return out;
}

// The archive as an older program left it: the comment index without the texts.
void dropTexts(const std::string& path) {
    // A raw SQLite connection opened read-write, bypassing Archive, to rewrite the tables
    // directly.
    sql::Database raw;
    ASSERT_EQ(raw.Open(path, SQLITE_OPEN_READWRITE), SQLITE_OK);
    // Empties comment_texts, sends the FTS 'delete-all' command to clear comment_search, and sets
    // indexed_through to 0 so nothing counts as indexed.
    ASSERT_EQ(raw.Execute("DELETE FROM comment_texts; INSERT INTO comment_search (comment_search) "
                          "VALUES ('delete-all'); UPDATE comment_text_index SET "
                          "indexed_through = 0"),
              SQLITE_OK);
}

TEST(CommentSearch, ThreadOverviewsCountTheLastReadings) {
    TempFolder dir;
    ASSERT_TRUE(WriteFixtureArchive(dir.archive()));
    Result<Archive> archive = Archive::OpenReadOnly(dir.archive());
    ASSERT_TRUE(archive.ok());
    Result<std::vector<ThreadOverview>> threads = archive->ThreadOverviews();
    ASSERT_TRUE(threads.ok());
    ASSERT_EQ(threads->size(), 2u);
    const ThreadOverview& t1 = (*threads)[0];
    EXPECT_EQ(t1.thread.key.newsid, "t1");
    // Six comments of t1: c1..c5 from run 1 plus c6 from run 2; gone is c5, absent from run 2's
    // reply; the one new since the previous sweep is c6; total is the 5 the last reply reported.
    EXPECT_EQ(t1.thread.comments, 6);
    EXPECT_EQ(t1.thread.gone, 1);
    EXPECT_EQ(t1.newSincePreviousSweep, 1);
    EXPECT_EQ(t1.thread.total, 5);
    EXPECT_EQ(t1.ending, AddressEnding::Collected);
    EXPECT_EQ(t1.address, collect::CommentPageAddress(kT1, 1));
    const ThreadOverview& t2 = (*threads)[1];
    // Run 2 failed on t2, yet the comments from run 1 still count, while ending and reason come
    // from run 2's failed reading.
    EXPECT_EQ(t2.thread.comments, 2);
    // One sweep only: everything it found is new.
    EXPECT_EQ(t2.newSincePreviousSweep, 2);
    EXPECT_EQ(t2.ending, AddressEnding::Failed);
    EXPECT_EQ(t2.reason, testing::kFixtureFailure);
}

// An address whose last reading holds no comment of the index is listed after the threads, with
// what it named and why it failed; the addresses read again are not listed twice.
TEST(CommentSearch, ThreadOverviewsListAddressesThatReachedNoComment) {
    TempFolder dir;
    ASSERT_TRUE(WriteFixtureArchive(dir.archive()));
    ASSERT_TRUE(testing::AddUnreadThreads(dir.archive()));
    Result<Archive> archive = Archive::OpenReadOnly(dir.archive());
    ASSERT_TRUE(archive.ok());
    Result<std::vector<ThreadOverview>> threads = archive->ThreadOverviews();
    ASSERT_TRUE(threads.ok());
    // Two threads plus the two addresses run 3 failed on, listed at positions 2 and 3 after the
    // threads.
    ASSERT_EQ(threads->size(), 4u);
    const struct {
        std::string address;
        collect::ThreadKey key;
        std::string reason;
    } expected[] = {
        {testing::kFixtureArticle, {}, testing::kFixtureArticleFailure},
        {collect::CommentPageAddress(testing::kFixtureUnread, 1), testing::kFixtureUnread,
         testing::kFixtureFailure},
    };
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].address);
        const ThreadOverview& o = (*threads)[i + 2];
        EXPECT_EQ(o.address, expected[i].address);
        EXPECT_EQ(o.thread.key.channel, expected[i].key.channel);
        EXPECT_EQ(o.thread.key.newsid, expected[i].key.newsid);
        EXPECT_EQ(o.thread.comments, 0);
        // No sweep was marked for either address, so sweptAt stays empty.
        EXPECT_FALSE(o.thread.sweptAt.has_value());
        EXPECT_EQ(o.ending, AddressEnding::Failed);
        EXPECT_EQ(o.reason, expected[i].reason);
    }
}

struct Search {
    const char* what;
    std::string text;  // UTF-8
    std::optional<collect::ThreadKey> thread;
    // The keys a search must return, compared as a set.
    std::set<std::string> found;
};

const std::vector<Search>& searches() {
    // A thread narrows the hits to that thread. The taken-down c5 is still found. The quote and %
    // cases expect no hits, so both characters are matched as literal text rather than as query
    // syntax.
    static const std::vector<Search> table = {
        {"two characters, all threads", "天气", std::nullopt, {"c1", "c2", "c4", "c6", "d1"}},
        {"two characters, one thread", "天气", kT1, {"c1", "c2", "c4", "c6"}},
        {"a phrase through the index", "天气预报", std::nullopt, {"c2"}},
        {"the middle of a text", "不同意这", std::nullopt, {"c3"}},
        {"letters in either case", "hello world", std::nullopt, {"c4"}},
        {"a comment taken down is found", "被删除", kT1, {"c5"}},
        {"one character", "短", std::nullopt, {"d2"}},
        {"nothing there", "不存在的话", std::nullopt, {}},
        {"quotes are text", "\"天气", std::nullopt, {}},
        {"LIKE's wildcards are text", "%", std::nullopt, {}},
        {"the other thread only", "评论", kT2, {"d1"}},
    };
    return table;
}

void expectSearches(Archive& archive, bool indexed) {
    for (const Search& s : searches()) {
        SCOPED_TRACE(s.what);
        // A limit of 100 exceeds every expected set, so more must be false.
        Result<CommentHits> hits = archive.SearchComments(s.text, s.thread, 100);
        ASSERT_TRUE(hits.ok()) << hits.error().message;
        EXPECT_EQ(mids(hits->hits), s.found);
        // indexed tells whether the search went through the text index or read every comment.
        EXPECT_EQ(hits->indexed, indexed);
        EXPECT_FALSE(hits->more);
        for (const CommentText& c : hits->hits) {
            EXPECT_EQ(c.content, testing::FixtureCommentOf(c.comment.key).content);
            EXPECT_EQ(c.area, testing::FixtureCommentOf(c.comment.key).area);
        }
    }
}

// The same hits through the text index, through a reading of every comment while an older
// archive has no texts, and through the index built for it on first use.
TEST(CommentSearch, FindsTheSameWithAndWithoutTheTextIndex) {
    TempFolder dir;
    ASSERT_TRUE(WriteFixtureArchive(dir.archive()));
    {
        Result<Archive> archive = Archive::OpenReadOnly(dir.archive());
        ASSERT_TRUE(archive.ok());
        // value() throws on an error result, which fails the test.
        EXPECT_EQ(archive->TextIndexCurrent().value(), true);
        expectSearches(*archive, true);
    }
    // With the texts removed, a read-only open must report the index as behind and still find the
    // same hits with indexed false.
    dropTexts(dir.archive());
    {
        Result<Archive> archive = Archive::OpenReadOnly(dir.archive());
        ASSERT_TRUE(archive.ok());
        EXPECT_EQ(archive->TextIndexCurrent().value(), false);
        expectSearches(*archive, false);
        Result<std::vector<CommentText>> comments = archive->ThreadCommentTexts(kT1);
        ASSERT_TRUE(comments.ok());
        // The texts of t1's six comments still come without the texts table.
        EXPECT_EQ(comments->size(), 6u);
    }
    {
        // A read-write open, because CatchUpTextIndex writes the index that the later searches
        // use.
        Result<Archive> archive = Archive::Open(dir.archive());
        ASSERT_TRUE(archive.ok());
        ASSERT_TRUE(archive->CatchUpTextIndex().ok());
        EXPECT_EQ(archive->TextIndexCurrent().value(), true);
        expectSearches(*archive, true);
    }
}

TEST(CommentSearch, ALimitSaysThatThereIsMore) {
    TempFolder dir;
    ASSERT_TRUE(WriteFixtureArchive(dir.archive()));
    Result<Archive> archive = Archive::OpenReadOnly(dir.archive());
    ASSERT_TRUE(archive.ok());
    // Five comments match; a limit of 2 keeps two and sets more.
    Result<CommentHits> hits = archive->SearchComments("天气", std::nullopt, 2);
    ASSERT_TRUE(hits.ok());
    EXPECT_EQ(hits->hits.size(), 2u);
    EXPECT_TRUE(hits->more);
    // Newest first by their time.
    EXPECT_EQ(hits->hits[0].comment.key, "c6");
    EXPECT_EQ(hits->hits[1].comment.key, "d1");
}

TEST(CommentSearch, ThreadCommentTextsComeInTheIndexOrderWithTheirMarks) {
    TempFolder dir;
    ASSERT_TRUE(WriteFixtureArchive(dir.archive()));
    Result<Archive> archive = Archive::OpenReadOnly(dir.archive());
    ASSERT_TRUE(archive.ok());
    Result<std::vector<CommentText>> comments = archive->ThreadCommentTexts(kT1);
    ASSERT_TRUE(comments.ok());
    std::vector<std::string> order;
    for (const CommentText& c : *comments) {
        order.push_back(c.comment.key);
        EXPECT_EQ(c.nick, testing::FixtureCommentOf(c.comment.key).nick);
        // Only c5 carries a goneSince mark, since run 2's reply no longer held it.
        EXPECT_EQ(c.comment.goneSince.has_value(), c.comment.key == "c5") << c.comment.key;
    }
    // Descending by comment time, with c5 in its place among them even though it is gone.
    EXPECT_EQ(order, (std::vector<std::string>{"c6", "c5", "c4", "c3", "c2", "c1"}));
}

// A comment whose text changed is found by its new text only, also after a reindex.
TEST(CommentSearch, AChangedCommentIsFoundByItsNewText) {
    TempFolder dir;
    ASSERT_TRUE(WriteFixtureArchive(dir.archive()));
    Result<Archive> archive = Archive::Open(dir.archive());
    ASSERT_TRUE(archive.ok());
    const std::string address = collect::CommentPageAddress(kT2, 1);
    // A third run reads t2 again with d1's text replaced; only RecordReply is needed for the
    // change to show in searches.
    Result<RunId> run = archive->BeginRun(address, "{}", "/tmp");
    ASSERT_TRUE(run.ok());
    ASSERT_TRUE(archive->BeginAddress(*run, 1, address).ok());
    std::string body = testing::FixtureReply("第二条新闻", 2, {"d2", "d1"});
    const std::string before = platform::localFromUtf8("另一条新闻的评论天气");
    // The new text is converted to local text so it matches the encoding of the FixtureReply body.
    body.replace(body.find(before), before.size(), platform::localFromUtf8("改过的内容"));
    ASSERT_TRUE(archive->RecordReply(*run, 1, address, testing::FixturePage(200, body)).ok());
    // Pass 0 checks the state right after recording; the Reindex at its end means pass 1 checks
    // the rebuilt index.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "as recorded" : "after a reindex");
        EXPECT_EQ(mids(archive->SearchComments("改过的内容", std::nullopt, 10)->hits),
                  std::set<std::string>{"d1"});
        // The old text of d1 must no longer match anything.
        EXPECT_TRUE(archive->SearchComments("新闻的评论", std::nullopt, 10)->hits.empty());
        ASSERT_TRUE(archive->Reindex().ok());
    }
}

}  // namespace
}  // namespace tidewell::archive

// Threads that change while the stand-in serves them: control requests add comments on top,
// take some down and bring them back.

#include <gtest/gtest.h>

#include <set>

#include "platform/encoding.h"
#include "tools/fakeportal/fixture_file.h"
#include "tools/fakeportal/generator.h"
#include "tools/fakeportal/living_thread.h"
#include "tools/fakeportal/portal.h"

namespace tidewell::fakeportal {
namespace {

// Returns the text after the first left, up to the next right. With no right after it, substr's
// clamp returns the rest of text; with no left, the result is empty. For example,
// between("\"total\": 400}", "\"total\": ", "}") gives "400".
std::string between(std::string_view text, std::string_view left, std::string_view right) {
    const auto start = text.find(left);
    if (start == std::string_view::npos) {
        return {};
    }
    const auto from = start + left.size();
    return std::string(text.substr(from, text.find(right, from) - from));
}

// The records of a reply, each from its opening brace to its closing one.
std::vector<std::string> recordsOf(std::string_view reply) {
    std::vector<std::string> records;
    // A record runs from its opening marker to the first closing brace after it, so records are
    // taken to hold no nested object.
    for (auto at = reply.find("{\"status\": \"M_PASS\""); at != std::string_view::npos;
         at = reply.find("{\"status\": \"M_PASS\"", at + 1)) {
        records.emplace_back(reply.substr(at, reply.find('}', at) + 1 - at));
    }
    return records;
}

// Value of a quoted string field found anywhere in the record, e.g. field(r, "mid") for the
// record's mid.
std::string field(std::string_view record, std::string_view name) {
    return between(record, "\"" + std::string(name) + "\": \"", "\"");
}

// The reply's total as digits, kept as a string so tests compare it with std::to_string of the
// expected count.
std::string total(std::string_view reply) {
    return between(reply, "\"total\": ", "}");
}

// Control paths on these two hosts route to NotFound, while plain paths reach the control handler,
// as the routing test checks.
PortalSettings settings(PastEnd pastEnd = PastEnd::EmptyList) {
    PortalSettings s;
    s.commentHost = "comment.news.example";
    s.newsHost = "news.example";
    s.pastEnd = pastEnd;
    return s;
}

// A failed fixture load is reported as a test failure but still yields an empty list, so tests
// that use only generated threads keep running.
std::vector<Thread> repositoryFixtures() {
    std::string error;
    auto threads = loadFixtureFolder(TIDEWELL_FAKEPORTAL_FIXTURES, error);
    EXPECT_TRUE(threads) << error;
    return threads ? std::move(*threads) : std::vector<Thread>{};
}

// A stand-in in the test's own process, asked as a test would ask the running one.
class Stand {
  public:
    // Each Stand owns its own Portal, so control requests on one never show in another; tests
    // build a separate fresh Stand as the unchanged baseline.
    explicit Stand(PastEnd pastEnd = PastEnd::EmptyList)
        : portal_(settings(pastEnd), repositoryFixtures()) {}

    // Routes and answers in-process, with no socket, the same request target a client would send.
    Reply get(const std::string& target, const BodyChanges& changes = {}) {
        return portal_.respond(portal_.route(parseRequestTarget(target)), changes);
    }
    // Always asks for 100 records per page, so page p holds served positions 100(p-1)+1 to 100p.
    std::string page(const std::string& newsid, std::uint64_t page,
                     const BodyChanges& changes = {}) {
        return *get("/page/info?format=js&channel=gn&newsid=" + newsid +
                        "&page=" + std::to_string(page) + "&page_size=100",
                    changes)
                    .body;
    }
    // Every record served now, page after page.
    std::vector<std::string> all(const std::string& newsid) {
        // Stops only at the first page with no records. It is therefore called only on Stands with
        // PastEnd::EmptyList, where a past-end page is empty.
        std::vector<std::string> out;
        for (std::uint64_t p = 1;; ++p) {
            const auto records = recordsOf(page(newsid, p));
            if (records.empty()) {
                return out;
            }
            out.insert(out.end(), records.begin(), records.end());
        }
    }
    // The body of a control request that must succeed.
    std::string control(const std::string& target) {
        // Uses EXPECT rather than ASSERT, so a refused request records a failure and its body is
        // still returned.
        const Reply reply = get(target);
        EXPECT_EQ(reply.status, 200) << target << ": " << *reply.body;
        return *reply.body;
    }

  private:
    Portal portal_;
};

// No bounds check is made: from + count must not exceed v.size().
template <typename T>
std::vector<T> slice(const std::vector<T>& v, std::size_t from, std::size_t count) {
    return {v.begin() + static_cast<std::ptrdiff_t>(from),
            v.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// grow adds new ordinals above the existing ones, newest first. remove takes a 1-based position
// and a count among the comments now served, and returns false when it changes nothing. restore
// puts removed comments back in their original places.
TEST(LivingThread, KeepsServiceOrderThroughGrowRemoveAndRestore) {
    struct Step {
        enum { Grow, Remove, Restore } kind;
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        bool ok = true;
    };
    struct Case {
        const char* name;
        std::uint64_t first;
        std::vector<Step> steps;
        std::vector<std::uint64_t> served;  // ordinals in service order
    };
    // Traced: "positions count only served comments" starts with ordinals 0..4. Removing position
    // 2 drops ordinal 1, leaving 0,2,3,4; positions 2 and 3 are then ordinals 2 and 3, leaving {0,
    // 4}.
    const Case cases[] = {
        {"untouched", 4, {}, {0, 1, 2, 3}},
        {"grown on top, last written first", 3, {{Step::Grow, 2}}, {4, 3, 0, 1, 2}},
        {"grown twice", 1, {{Step::Grow, 1}, {Step::Grow, 2}}, {3, 2, 1, 0}},
        {"removed from the middle", 5, {{Step::Remove, 2, 2}}, {0, 3, 4}},
        {"positions count only served comments",
         5,
         {{Step::Remove, 2, 1}, {Step::Remove, 2, 2}},
         {0, 4}},
        {"restored in place among grown ones",
         3,
         {{Step::Remove, 1, 3}, {Step::Grow, 1}, {Step::Restore}},
         {3, 0, 1, 2}},
        {"removing past the end changes nothing",
         3,
         {{Step::Remove, 3, 2, false}, {Step::Remove, 4, 1, false}},
         {0, 1, 2}},
        {"empty ranges change nothing",
         3,
         {{Step::Remove, 0, 1, false}, {Step::Remove, 1, 0, false}},
         {0, 1, 2}},
        {"all taken down", 2, {{Step::Remove, 1, 2}}, {}},
        {"an empty thread grows", 0, {{Step::Grow, 2}}, {1, 0}},
    };
    for (const Case& c : cases) {
        LivingThread thread(c.first);
        for (const Step& step : c.steps) {
            switch (step.kind) {
                case Step::Grow:
                    thread.grow(step.a);
                    break;
                case Step::Remove:
                    EXPECT_EQ(thread.remove(step.a, step.b), step.ok) << c.name;
                    break;
                case Step::Restore:
                    thread.restore();
                    break;
            }
        }
        // servedOrdinals takes a 0-based start and a count, so (0, 1000) returns everything and
        // (1, 1) returns the second served ordinal.
        EXPECT_EQ(thread.servedOrdinals(0, 1000), c.served) << c.name;
        EXPECT_EQ(thread.served(), c.served.size()) << c.name;
        if (c.served.size() > 1) {
            EXPECT_EQ(thread.servedOrdinals(1, 1), slice(c.served, 1, 1)) << c.name;
        }
    }
}

TEST(LivingPortal, GrowingPutsNewCommentsOnTopAndRecutsThePages) {
    // The untouched Stand supplies the 250 original records as the baseline.
    Stand fresh;
    const auto before = fresh.all("gen-250-7");
    ASSERT_EQ(before.size(), 250u);

    Stand stand;
    // The control reply carries the number now served: 250 plus 150 gives "ok 400\n". Every page
    // reports that total, even page 5, which is past the end.
    EXPECT_EQ(stand.control("/control/grow?newsid=gen-250-7&count=150"), "ok 400\n");
    const std::string page1 = stand.page("gen-250-7", 1);
    const std::string page2 = stand.page("gen-250-7", 2);
    const auto first = recordsOf(page1);
    const auto second = recordsOf(page2);
    ASSERT_EQ(first.size(), 100u);
    ASSERT_EQ(second.size(), 100u);
    EXPECT_EQ(total(page1), "400");
    EXPECT_EQ(total(stand.page("gen-250-7", 5)), "400");

    // Page 2: the last 50 new comments, then the 50 newest of before.
    EXPECT_EQ(slice(second, 50, 50), slice(before, 0, 50));
    // The 150 new comments are page 1 plus the first half of page 2. Each must bring an unseen
    // mid, a time strictly below the one before it and above the old newest, and non-empty
    // content.
    std::vector<std::string> grown = first;
    grown.insert(grown.end(), second.begin(), second.begin() + 50);
    std::set<std::string> mids;
    for (const auto& record : before) {
        mids.insert(field(record, "mid"));
    }
    const std::string oldNewest = field(before.front(), "time");
    // Times are compared as strings; this starting value only has to sort above the first record's
    // time.
    std::string previous = "9999";
    for (const auto& record : grown) {
        EXPECT_TRUE(mids.insert(field(record, "mid")).second) << "mid not new: " << record;
        const std::string time = field(record, "time");
        EXPECT_LT(time, previous) << "times not strictly decreasing: " << record;
        EXPECT_GT(time, oldNewest);
        EXPECT_FALSE(field(record, "content").empty());
        previous = time;
    }
    // Later pages are the old comments moved down by 150.
    const auto after = stand.all("gen-250-7");
    ASSERT_EQ(after.size(), 400u);
    EXPECT_EQ(slice(after, 150, 250), before);
    // With 400 served, page 4 holds positions 301 to 400 and page 5 is past the end.
    EXPECT_EQ(recordsOf(stand.page("gen-250-7", 4)).size(), 100u);
    EXPECT_TRUE(recordsOf(stand.page("gen-250-7", 5)).empty());

    // A second grow keeps the first one's comments, mids and all, below the new ones.
    EXPECT_EQ(stand.control("/control/grow?newsid=gen-250-7&count=3"), "ok 403\n");
    // The 400 records served before the second grow now sit at positions 4 to 403, shifted down by
    // the 3 new ones.
    EXPECT_EQ(slice(stand.all("gen-250-7"), 3, 400), after);
}

TEST(LivingPortal, SameRequestsGiveTheSameBytes) {
    // Two Stands given the same control sequence must serve byte-identical pages, so the grown
    // content is deterministic.
    Stand a;
    Stand b;
    for (Stand* stand : {&a, &b}) {
        stand->control("/control/grow?newsid=gen-120-9&count=30");
        stand->control("/control/remove?newsid=gen-120-9&from=20&count=15");
        stand->control("/control/grow?newsid=gen-120-9&count=2");
    }
    for (std::uint64_t p = 1; p <= 3; ++p) {
        EXPECT_EQ(a.page("gen-120-9", p), b.page("gen-120-9", p)) << "page " << p;
    }
    // Another seed writes other comments.
    Stand c;
    c.control("/control/grow?newsid=gen-120-10&count=1");
    c.control("/control/grow?newsid=gen-120-9&count=1");
    EXPECT_NE(field(recordsOf(c.page("gen-120-10", 1)).front(), "content"),
              field(recordsOf(c.page("gen-120-9", 1)).front(), "content"));
}

TEST(LivingPortal, RestoreBringsBackWhatWasTakenDownAsItWas) {
    Stand fresh;
    const auto before = fresh.all("gen-250-7");
    std::vector<std::string> freshPages;
    for (std::uint64_t p = 1; p <= 4; ++p) {
        freshPages.push_back(fresh.page("gen-250-7", p));
    }

    Stand stand;
    // Removing positions 2 to 4 keeps before[0] on top and moves before[4] onward up, leaving 247,
    // so page 3 holds positions 201 to 247.
    EXPECT_EQ(stand.control("/control/remove?newsid=gen-250-7&from=2&count=3"), "ok 247\n");
    auto served = stand.all("gen-250-7");
    ASSERT_EQ(served.size(), 247u);
    EXPECT_EQ(served.front(), before.front());
    EXPECT_EQ(slice(served, 1, 246), slice(before, 4, 246));
    EXPECT_EQ(total(stand.page("gen-250-7", 1)), "247");
    EXPECT_EQ(recordsOf(stand.page("gen-250-7", 3)).size(), 47u);

    // Across a page boundary, then the rest moves up.
    EXPECT_EQ(stand.control("/control/remove?newsid=gen-250-7&from=99&count=4"), "ok 243\n");
    // Served position p is before[p+2] here: positions 99..102 are before[101..104].
    EXPECT_EQ(recordsOf(stand.page("gen-250-7", 1)).back(), before[106]);

    // Restore answers with the full 250, and the first four pages match the fresh ones byte for
    // byte, so each removed record is back at its old position.
    EXPECT_EQ(stand.control("/control/restore?newsid=gen-250-7"), "ok 250\n");
    for (std::uint64_t p = 1; p <= 4; ++p) {
        EXPECT_EQ(stand.page("gen-250-7", p), freshPages[p - 1]) << "page " << p;
    }

    // Grown comments come back with their mid, time and content too.
    stand.control("/control/grow?newsid=gen-250-7&count=5");
    // Trace: growing 5 gives 255. Removing positions 3 to 7 drops three of the new ones and the
    // two newest originals, leaving 250. One more grow makes 251, and restore adds the five back
    // for 256. The comment grown last sits on top, with the earlier 255 unchanged below it.
    const auto grown = stand.all("gen-250-7");
    EXPECT_EQ(stand.control("/control/remove?newsid=gen-250-7&from=3&count=5"), "ok 250\n");
    EXPECT_EQ(stand.control("/control/grow?newsid=gen-250-7&count=1"), "ok 251\n");
    EXPECT_EQ(stand.control("/control/restore?newsid=gen-250-7"), "ok 256\n");
    EXPECT_EQ(slice(stand.all("gen-250-7"), 1, 255), grown);
}

// For each case and both past-end modes, checks the count in the control reply, the total on each
// page, the number of records and the past-end page.
TEST(LivingPortal, TotalsFollowTheCommentsServedAndPastTheEndStaysAsSet) {
    struct Case {
        const char* newsid;
        std::vector<std::string> controls;
        std::uint64_t served;
    };
    // gen-230-3 restored with nothing removed stays at 230. gen-5-3, emptied, grown by 2 and then
    // restored, reaches 7.
    const Case cases[] = {
        {"gen-0-3", {"grow?newsid=gen-0-3&count=1"}, 1},
        {"gen-100-3", {"grow?newsid=gen-100-3&count=1"}, 101},
        {"gen-100-3", {"remove?newsid=gen-100-3&from=100&count=1"}, 99},
        {"gen-5-3", {"remove?newsid=gen-5-3&from=1&count=5"}, 0},
        {"gen-5-3",
         {"remove?newsid=gen-5-3&from=1&count=5", "grow?newsid=gen-5-3&count=2",
          "restore?newsid=gen-5-3"},
         7},
        {"gen-230-3", {"restore?newsid=gen-230-3"}, 230},
        {"seven-comments", {"grow?newsid=seven-comments&count=200"}, 207},
        {"seven-comments", {"remove?newsid=seven-comments&from=3&count=2"}, 5},
    };
    for (PastEnd pastEnd : {PastEnd::EmptyList, PastEnd::RepeatLast}) {
        for (const Case& c : cases) {
            Stand stand(pastEnd);
            std::string answer;
            for (const std::string& control : c.controls) {
                answer = stand.control("/control/" + control);
            }
            EXPECT_EQ(answer, "ok " + std::to_string(c.served) + "\n") << c.newsid;
            // Ceiling division: 207 served gives 3 pages and 0 served gives none, so page pages +
            // 1 is the first page past the end.
            const std::uint64_t pages = (c.served + 99) / 100;
            std::uint64_t records = 0;
            for (std::uint64_t p = 1; p <= pages; ++p) {
                const std::string page = stand.page(c.newsid, p);
                EXPECT_EQ(total(page), std::to_string(c.served)) << c.newsid;
                records += recordsOf(page).size();
            }
            EXPECT_EQ(records, c.served) << c.newsid;
            const std::string past = stand.page(c.newsid, pages + 1);
            EXPECT_EQ(total(past), std::to_string(c.served)) << c.newsid;
            // Under RepeatLast, a past-end page repeats the last real page byte for byte. With
            // nothing served there is no last page, so page 1 must be empty in both modes.
            if (pastEnd == PastEnd::RepeatLast && pages > 0) {
                EXPECT_EQ(past, stand.page(c.newsid, pages)) << c.newsid;
            } else {
                EXPECT_TRUE(recordsOf(past).empty()) << c.newsid;
            }
        }
    }
}

TEST(LivingPortal, FixtureThreadsKeepTheirRecordsAndLoseTheirPageCutsOnceChanged) {
    Stand fresh;
    const auto before = fresh.all("seven-comments");
    ASSERT_EQ(before.size(), 7u);

    Stand stand;
    // Seven fixture records plus 2 grown gives "ok 9\n". All nine come on page 1, with the fixture
    // records after the two new ones, and the title stays as the fixture had it.
    EXPECT_EQ(stand.control("/control/grow?newsid=seven-comments&count=2"), "ok 9\n");
    const std::string page = stand.page("seven-comments", 1);
    const auto records = recordsOf(page);
    ASSERT_EQ(records.size(), 9u);
    EXPECT_EQ(slice(records, 2, 7), before);
    EXPECT_EQ(between(page, "\"title\": \"", "\""),
              between(fresh.page("seven-comments", 1), "\"title\": \"", "\""));
    EXPECT_TRUE(recordsOf(stand.page("seven-comments", 2)).empty());
}

TEST(LivingPortal, NoPageIsServedStaleAfterAChange) {
    Stand stand;
    const std::string original = stand.page("gen-150-4", 1);
    BodyChanges spoiled;
    // badGbk asks for a spoiled body. Comparing it before and after the grow shows that the
    // spoiled variant of page 1 is rebuilt too.
    spoiled.badGbk = true;
    const std::string originalSpoiled = stand.page("gen-150-4", 1, spoiled);

    stand.control("/control/grow?newsid=gen-150-4&count=1");
    const std::string grown = stand.page("gen-150-4", 1);
    EXPECT_NE(grown, original);
    EXPECT_EQ(total(grown), "151");
    // The new comment takes the top, so the old first record is now second.
    EXPECT_EQ(recordsOf(grown)[1], recordsOf(original)[0]);
    EXPECT_NE(stand.page("gen-150-4", 1, spoiled), originalSpoiled);

    // Removing the new top comment must give back page 1 exactly as it was before the grow.
    stand.control("/control/remove?newsid=gen-150-4&from=1&count=1");
    EXPECT_EQ(stand.page("gen-150-4", 1), original);
    stand.control("/control/restore?newsid=gen-150-4");
    // Restore brings the removed top comment back, so page 1 again equals its grown bytes and page
    // 2 reports 151 again.
    EXPECT_EQ(stand.page("gen-150-4", 1), grown);
    EXPECT_EQ(total(stand.page("gen-150-4", 2)), "151");
}

TEST(LivingPortal, ThreadsNeverChangedServeTheirBytesAsBefore) {
    // Changes to other threads, refused removes, and restores with nothing to restore must leave
    // every thread listed below byte-identical to a fresh Stand's.
    Stand fresh;
    Stand changed;
    changed.control("/control/grow?newsid=gen-250-7&count=10");
    changed.control("/control/remove?newsid=seven-comments&from=1&count=1");
    // Refused and harmless requests leave their thread as it was.
    EXPECT_EQ(changed.get("/control/remove?newsid=lengths&from=1&count=100000").status, 400);
    EXPECT_EQ(changed.get("/control/remove?newsid=gen-250-8&from=300&count=1").status, 400);
    changed.control("/control/restore?newsid=gen-1000-3");
    changed.control("/control/restore?newsid=repeat-last");

    for (const char* newsid : {"gen-250-8", "gen-1000-3", "lengths", "repeat-last", "repeated-page",
                               "odd-records", "gen-0-7"}) {
        for (std::uint64_t p = 1; p <= 4; ++p) {
            EXPECT_EQ(changed.page(newsid, p), fresh.page(newsid, p)) << newsid << " page " << p;
        }
    }
}

TEST(LivingPortal, BadControlRequestsGetOneLineAndChangeNothing) {
    // Each target lacks a parameter, names an unknown thread, or carries a count or range that the
    // handler refuses; every one must get 400.
    const char* const targets[] = {
        "/control/grow?newsid=no-such-thread&count=1",
        "/control/grow?count=1",
        "/control/grow?newsid=gen-10-1",
        "/control/grow?newsid=gen-10-1&count=0",
        "/control/grow?newsid=gen-10-1&count=-1",
        "/control/grow?newsid=gen-10-1&count=1x",
        "/control/grow?newsid=gen-10-1&count=+1",
        "/control/grow?newsid=gen-10-1&count=99999999999999999999",
        "/control/grow?newsid=gen-10-1&count=18446744073709551615",
        "/control/grow?newsid=gen-99999999999-1&count=1",
        "/control/grow?newsid=gen-10-1&count=200001",
        "/control/remove?newsid=gen-10-1&count=1",
        "/control/remove?newsid=gen-10-1&from=0&count=1",
        "/control/remove?newsid=gen-10-1&from=11&count=1",
        "/control/remove?newsid=gen-10-1&from=10&count=2",
        "/control/remove?newsid=gen-10-1&from=1&count=18446744073709551615",
        "/control/remove?newsid=repeated-page&from=1&count=1",
        "/control/restore?newsid=no-such-thread",
        "/control/restore",
    };
    Stand fresh;
    Stand stand;
    for (const char* target : targets) {
        const Reply reply = stand.get(target);
        EXPECT_EQ(reply.status, 400) << target;
        const std::string& body = *reply.body;
        EXPECT_FALSE(body.empty()) << target;
        // The first newline must be the last character, so the error body is exactly one line. The
        // empty check above keeps size() - 1 from wrapping.
        EXPECT_EQ(body.find('\n'), body.size() - 1) << target << ": " << body;
    }
    // Refused requests must leave both threads serving what a fresh Stand serves.
    EXPECT_EQ(stand.page("gen-10-1", 1), fresh.page("gen-10-1", 1));
    EXPECT_EQ(stand.page("repeated-page", 1), fresh.page("repeated-page", 1));
}

TEST(LivingPortal, ControlPathsAreOnlyOnThePlainHost) {
    Stand stand;
    struct Case {
        const char* target;
        RouteKind kind;
    };
    // Control routes only from a plain path or an absolute URL to 127.0.0.1. The same path on the
    // comment or news host is NotFound, "/control/grow.html" is an Article, and an unknown control
    // verb is NotFound.
    const Case cases[] = {
        {"/control/grow?newsid=gen-1-1&count=1", RouteKind::Control},
        {"http://127.0.0.1:8080/control/remove?newsid=gen-1-1&from=1&count=1", RouteKind::Control},
        {"/control/restore?newsid=gen-1-1", RouteKind::Control},
        {"http://comment.news.example/control/grow?newsid=gen-1-1&count=1", RouteKind::NotFound},
        {"http://news.example/control/grow?newsid=gen-1-1&count=1", RouteKind::NotFound},
        {"/control/grow.html", RouteKind::Article},
        {"/control/other?newsid=gen-1-1", RouteKind::NotFound},
    };
    // A Portal with no fixture threads is enough here, since only route() is called on it.
    Portal portal(settings(), {});
    for (const Case& c : cases) {
        EXPECT_EQ(portal.route(parseRequestTarget(c.target)).kind, c.kind) << c.target;
    }
    // The request on the news host is answered with 404, and gen-1-1 keeps its single record, so
    // nothing grew.
    EXPECT_EQ(stand.get("http://news.example/control/grow?newsid=gen-1-1&count=1").status, 404);
    EXPECT_EQ(total(stand.page("gen-1-1", 1)), "1");
}

}  // namespace
}  // namespace tidewell::fakeportal

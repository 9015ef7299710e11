/*
 * Checks the two fetchers that sit between a caller and the archive. RecordingFetcher passes each
 * request to another fetcher and stores the reply under the run and list position.
 * ReplayingFetcher answers from stored replies and hands a request to the fetcher it wraps when no
 * stored reply fits. The tests stack them as replay over recording over a scripted FakeFetcher, so
 * a handed-over request is fetched live and then recorded after the stored replies. Each test
 * opens a fresh archive with one run through Fixture, begins its addresses, and reads back what
 * was stored with Fixture::bodies.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/recording_fetcher.h"
#include "archive/replaying_fetcher.h"
#include "archive/sqlite.h"
#include "archive/tests/archive_test_support.h"

namespace tidewell::archive {
namespace {

using testing::received;
using testing::TempFolder;

// Answers from a queue of replies and notes every address asked for.
class FakeFetcher : public collect::PageFetcher {
  public:
    // Notes the address before choosing an answer, so asked lists every request, including those
    // answered from the queue. Once the queue is empty, each answer is a 200 whose body is "live "
    // plus the address, which lets the tests tell live answers from stored ones.
    collect::PageReply Fetch(const collect::PageRequest& request) override {
        const std::string& address = request.address;
        asked.push_back(address);
        if (replies.empty()) {
            return received(200, "live " + address);
        }
        collect::PageReply reply = replies.front();
        replies.pop_front();
        return reply;
    }

    // Handed out front first, one per call; the default PageReply queued in the first test comes
    // back with received false.
    std::deque<collect::PageReply> replies;
    // Every address passed to Fetch, in call order.
    std::vector<std::string> asked;
};

// Members are built in declaration order, so the temporary folder exists before the archive is
// opened in it, and the archive exists before the run is begun. The run's address text holds a and
// b on two lines, matching the addresses the tests begin at positions 1 and 2.
struct Fixture {
    TempFolder dir;
    Archive archive = std::move(*Archive::Open(dir.archive()));
    RunId run = *archive.BeginRun("a\r\nb", "{}", "/s/");

    // Lists the stored replies of one position as the address, a space and the body, in the
    // cursor's order. A failed Replies call makes the loop skip at once and yields an empty list;
    // an error from Next also fails the test through EXPECT.
    std::vector<std::string> bodies(int position) {
        std::vector<std::string> out;
        Result<ReplyCursor> cursor = archive.Replies(run, position);
        EXPECT_TRUE(cursor.ok());
        while (cursor) {
            Result<std::optional<StoredReply>> next = cursor->Next();
            EXPECT_TRUE(next.ok()) << next.error().message;
            // Stops on an error as well as on the empty optional that marks the end of the
            // replies.
            if (!next || !next->has_value()) {
                break;
            }
            out.push_back((*next)->address + " " + (*next)->reply.body);
        }
        return out;
    }
};

// An unreceived reply is still stored with an empty body, hence "a2 " with a trailing space, and
// so is a 503; only the reply marked stopped is left out. Position 2 keeps a list of its own.
TEST(RecordingFetcher, RecordsEveryReplyButAStoppedOne) {
    int at = 0;  // the list position asked for
    Fixture f;
    ASSERT_TRUE(f.archive.BeginAddress(f.run, 1, "a").ok());
    ASSERT_TRUE(f.archive.BeginAddress(f.run, 2, "b").ok());
    FakeFetcher live;
    // A reply that came in but was cut off: the caller gets it back with its body, yet it is not
    // written.
    collect::PageReply stopped = received(200, "half");
    stopped.stopped = true;
    // Queued in the order of the five Fetch calls below.
    live.replies = {received(200, "p1"), collect::PageReply{}, received(503, "busy"), stopped,
                    received(200, "b1")};
    RecordingFetcher recording(f.archive, f.run, live);

    at = 1;
    EXPECT_EQ(recording.Fetch({"a1", at}).body, "p1");
    EXPECT_FALSE(recording.Fetch({"a2", at}).received);
    EXPECT_EQ(recording.Fetch({"a2", at}).status, 503);
    const collect::PageReply cut = recording.Fetch({"a2", at});
    EXPECT_TRUE(cut.stopped);
    EXPECT_EQ(cut.body, "half");
    at = 2;
    EXPECT_EQ(recording.Fetch({"b1", at}).body, "b1");

    EXPECT_FALSE(recording.RecordingError());
    // Holds three of the four position-1 replies; the stopped "half" is absent.
    EXPECT_EQ(f.bodies(1), (std::vector<std::string>{"a1 p1", "a2 ", "a2 busy"}));
    EXPECT_EQ(f.bodies(2), (std::vector<std::string>{"b1 b1"}));
}

// When the archive cannot store a reply, the caller still gets the live reply and RecordingError
// holds a WriteFailed error with a message. Later requests keep going to the live fetcher.
TEST(RecordingFetcher, AFailedWriteIsReportedAndFetchingGoesOn) {
    int at = 0;  // the list position asked for
    Fixture f;
    ASSERT_TRUE(f.archive.BeginAddress(f.run, 1, "a").ok());
    FakeFetcher live;
    RecordingFetcher recording(f.archive, f.run, live);
    at = 1;
    // Written while the file may still grow, so this reply is stored.
    ASSERT_EQ(recording.Fetch({"small", at}).body, "live small");

    // A full disk: the file may not grow by a page.
    ASSERT_EQ(detail::database(f.archive).Execute("PRAGMA max_page_count = 1"), 0);
    // Bytes that do not compress, so that they need new pages.
    std::string big(64 * 1024, '\0');
    // A fixed seed gives the same bytes on every run.
    std::mt19937 generator(3);
    for (char& b : big) {
        b = static_cast<char>(generator());
    }
    live.replies = {received(200, big), received(200, "after")};
    // The write of this 64 KiB body fails, yet the body comes back whole.
    EXPECT_EQ(recording.Fetch({"big", at}).body, big);
    ASSERT_TRUE(recording.RecordingError());
    EXPECT_EQ(recording.RecordingError()->kind, ErrorKind::WriteFailed);
    EXPECT_FALSE(recording.RecordingError()->message.empty());
    // Fetching carries on after the failure; asked below shows that all three requests reached the
    // live fetcher.
    EXPECT_EQ(recording.Fetch({"next", at}).body, "after");
    EXPECT_EQ(live.asked, (std::vector<std::string>{"small", "big", "next"}));

    // Nothing half-written: the archive holds the first reply and works on.
    EXPECT_FALSE(detail::database(f.archive).InTransaction());
    // Lifts the page limit so that the archive can grow again; Execute returns SQLITE_OK, which is
    // 0.
    ASSERT_EQ(detail::database(f.archive).Execute("PRAGMA max_page_count = 1000000"), 0);
    // Only the reply written before the limit remains for position 1.
    EXPECT_EQ(f.bodies(1), (std::vector<std::string>{"small live small"}));
    EXPECT_TRUE(f.archive.RecordReply(f.run, 1, "later", received(200, "ok")).ok());
    // After the failed write the archive still takes a new reply, and firstError finds nothing
    // wrong.
    EXPECT_EQ(testing::firstError(f.archive), std::nullopt);
}

// Stored replies answer in their stored order, and the same address asked twice gets its two
// replies in turn. The first request with no stored reply goes through the recording fetcher to
// live, and replay at a later position is unaffected.
TEST(ReplayingFetcher, AnswersInOrderThenHandsOverAtTheFirstLackingReply) {
    int at = 0;  // the list position asked for
    Fixture f;
    ASSERT_TRUE(f.archive.BeginAddress(f.run, 1, "a").ok());
    ASSERT_TRUE(f.archive.BeginAddress(f.run, 2, "b").ok());
    // Each tuple is position, address and body, stored in this order as 200 replies.
    for (const auto& [position, address, body] :
         std::vector<std::tuple<int, std::string, std::string>>{
             {1, "article", "page"}, {1, "c1", "busy"}, {1, "c1", "one"}, {2, "d1", "two"}}) {
        ASSERT_TRUE(f.archive.RecordReply(f.run, position, address, received(200, body)).ok());
    }

    FakeFetcher live;
    RecordingFetcher recording(f.archive, f.run, live);
    // replay wraps recording, which wraps live, so a handed-over request is both fetched live and
    // recorded.
    ReplayingFetcher replay(f.archive, f.run, recording);
    at = 1;
    struct Step {
        const char* address;
        const char* body;
        bool replayed;
    };
    const Step steps[] = {
        {"article", "page", true}, {"c1", "busy", true},     {"c1", "one", true},
        {"c2", "live c2", false},  {"c3", "live c3", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.address);
        EXPECT_EQ(replay.Fetch({step.address, at}).body, step.body);
        EXPECT_EQ(replay.LastWasReplayed(), step.replayed);
    }
    // Only the three stored answers count; the two live ones do not.
    EXPECT_EQ(replay.ReplayedCount(), 3);
    EXPECT_EQ(live.asked, (std::vector<std::string>{"c2", "c3"}));
    // The live replies were recorded under the position the replay passed on.
    EXPECT_EQ(f.bodies(1), (std::vector<std::string>{"article page", "c1 busy", "c1 one",
                                                     "c2 live c2", "c3 live c3"}));

    at = 2;
    // The hand-over at position 1 does not stop replay at position 2.
    EXPECT_EQ(replay.Fetch({"d1", at}).body, "two");
    EXPECT_TRUE(replay.LastWasReplayed());
    EXPECT_FALSE(replay.ReplayError());
    EXPECT_FALSE(recording.RecordingError());
}

// A request whose address has no stored reply goes live without discarding anything stored. The
// skipped "old" reply stays in the archive, and no request ever receives it.
TEST(ReplayingFetcher, AMismatchHandsOverAndTheStoredRepliesStay) {
    int at = 0;  // the list position asked for
    Fixture f;
    ASSERT_TRUE(f.archive.BeginAddress(f.run, 1, "a").ok());
    ASSERT_TRUE(f.archive.RecordReply(f.run, 1, "c1", received(200, "one")).ok());
    ASSERT_TRUE(f.archive.RecordReply(f.run, 1, "old", received(200, "stale")).ok());
    ASSERT_TRUE(f.archive.RecordReply(f.run, 1, "c3", received(200, "three")).ok());

    FakeFetcher live;
    RecordingFetcher recording(f.archive, f.run, live);
    ReplayingFetcher replay(f.archive, f.run, recording);
    at = 1;
    EXPECT_EQ(replay.Fetch({"c1", at}).body, "one");
    EXPECT_TRUE(replay.LastWasReplayed());
    EXPECT_EQ(replay.Fetch({"c2", at}).body, "live c2");
    EXPECT_FALSE(replay.LastWasReplayed());
    // Holds depends on both address and position; c2 was answered live, so nothing stored holds
    // it.
    EXPECT_TRUE(replay.Holds({"c3", at}));
    EXPECT_FALSE(replay.Holds({"c3", at + 1}));
    EXPECT_FALSE(replay.Holds({"c2", at}));
    // A stored reply past the gap (a page fetched ahead before a kill) still answers its own
    // request; the one nobody asks for is never handed out.
    EXPECT_EQ(replay.Fetch({"c3", at}).body, "three");
    EXPECT_TRUE(replay.LastWasReplayed());
    // Once answered, the stored c3 reply is used up.
    EXPECT_FALSE(replay.Holds({"c3", at}));
    EXPECT_EQ(replay.Fetch({"c4", at}).body, "live c4");
    EXPECT_FALSE(replay.LastWasReplayed());
    // Stored rows keep their order, "old" included, and the live replies follow them.
    EXPECT_EQ(f.bodies(1), (std::vector<std::string>{"c1 one", "old stale", "c3 three",
                                                     "c2 live c2", "c4 live c4"}));
}

// With several jobs a thread's pages are kept as they come, a later page (fetched ahead) before
// an earlier one: each request still gets the replies of its address in the order they came.
TEST(ReplayingFetcher, RepliesKeptAheadOfTheirTurnAnswerTheirOwnRequests) {
    Fixture f;
    ASSERT_TRUE(f.archive.BeginAddress(f.run, 1, "a").ok());
    ASSERT_TRUE(f.archive.BeginAddress(f.run, 2, "b").ok());
    // Position 1 is stored out of turn: c3 comes before c2, and c2's 503 comes before its 200.
    for (const auto& [address, status, body] :
         std::vector<std::tuple<std::string, int, std::string>>{{"c1", 200, "one"},
                                                                {"c3", 200, "three"},
                                                                {"c2", 503, "busy"},
                                                                {"c4", 200, "four"},
                                                                {"c2", 200, "two"}}) {
        ASSERT_TRUE(f.archive.RecordReply(f.run, 1, address, received(status, body)).ok());
    }
    // Position 2: the page asked for lies further on than the replay looks.
    for (size_t i = 0; i <= ReplayingFetcher::kLookAhead + 1; ++i) {
        ASSERT_TRUE(f.archive.RecordReply(f.run, 2, "x", received(200, "x")).ok());
    }
    ASSERT_TRUE(f.archive.RecordReply(f.run, 2, "far", received(200, "far")).ok());

    FakeFetcher live;
    ReplayingFetcher replay(f.archive, f.run, live);
    const struct Step {
        int position;
        const char* address;
        const char* body;
        bool replayed;
    } steps[] = {
        {1, "c1", "one", true},   {1, "c2", "busy", true},       {1, "c2", "two", true},
        {1, "c3", "three", true}, {1, "c4", "four", true},       {1, "c5", "live c5", false},
        {2, "x", "x", true},      {2, "far", "live far", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.address);
        EXPECT_EQ(replay.Fetch({step.address, step.position}).body, step.body);
        EXPECT_EQ(replay.LastWasReplayed(), step.replayed);
    }
    // Only c5, which has no stored reply, and "far", which lies past the look-ahead, reach the
    // live fetcher.
    EXPECT_EQ(live.asked, (std::vector<std::string>{"c5", "far"}));
    EXPECT_FALSE(replay.ReplayError());
}

// With MissingReplyFetcher beneath, a request with no stored reply gets a reply that is neither
// received nor stopped. The first such address of each position is noted once.
TEST(ReplayingFetcher, OfflineReplayNamesTheFirstMissingReplyOfEachPosition) {
    int at = 0;  // the list position asked for
    Fixture f;
    ASSERT_TRUE(f.archive.BeginAddress(f.run, 1, "a").ok());
    ASSERT_TRUE(f.archive.RecordReply(f.run, 1, "c1", received(200, "one")).ok());
    MissingReplyFetcher missing;
    ReplayingFetcher replay(f.archive, f.run, missing);

    at = 1;
    EXPECT_EQ(replay.Fetch({"c1", at}).body, "one");
    EXPECT_FALSE(missing.LastWasMissing());
    const collect::PageReply none = replay.Fetch({"c2", at});
    EXPECT_FALSE(none.received);
    EXPECT_FALSE(none.stopped);
    EXPECT_TRUE(missing.LastWasMissing());
    // Asking for c2 again adds no second entry for position 1.
    EXPECT_FALSE(replay.Fetch({"c2", at}).received);
    at = 3;  // never collected
    // A position that was never begun is noted the same way as one that lacks a reply.
    EXPECT_FALSE(replay.Fetch({"d1", at}).received);

    // One entry for position 1 and one for position 3, in the order they were met.
    ASSERT_EQ(missing.MissingReplies().size(), 2u);
    EXPECT_EQ(missing.MissingReplies()[0].position, 1);
    EXPECT_EQ(missing.MissingReplies()[0].address, "c2");
    EXPECT_EQ(missing.MissingReplies()[1].position, 3);
    EXPECT_EQ(missing.MissingReplies()[1].address, "d1");
}

// A stored row with received set to 7 is not replayed. The request goes live, and ReplayError
// reports the row as Damaged.
TEST(ReplayingFetcher, ADamagedStoredReplyGoesLiveAndIsReported) {
    int at = 0;  // the list position asked for
    Fixture f;
    ASSERT_TRUE(f.archive.BeginAddress(f.run, 1, "a").ok());
    ASSERT_TRUE(f.archive.RecordReply(f.run, 1, "c1", received(200, "one")).ok());
    // The CHECK on received is lifted only for this UPDATE and turned back on afterwards, so the
    // bad value gets into the table.
    ASSERT_EQ(detail::database(f.archive).Execute("PRAGMA ignore_check_constraints = ON; "
                                                  "UPDATE replies SET received = 7; "
                                                  "PRAGMA ignore_check_constraints = OFF"),
              0);
    FakeFetcher live;
    RecordingFetcher recording(f.archive, f.run, live);
    ReplayingFetcher replay(f.archive, f.run, recording);
    at = 1;
    EXPECT_EQ(replay.Fetch({"c1", at}).body, "live c1");
    EXPECT_FALSE(replay.LastWasReplayed());
    ASSERT_TRUE(replay.ReplayError());
    EXPECT_EQ(replay.ReplayError()->kind, ErrorKind::Damaged);
}

}  // namespace
}  // namespace tidewell::archive

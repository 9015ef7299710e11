/*
 * Tests RunProgress, the tally of a run over a numbered list of addresses: pages done and
 * expected, addresses finished, lines kept, requests made and the threads now being collected,
 * plus the finish estimate and clock text shown with it. Events name 1-based list positions and
 * come as Reached, Started, Page and Ended between a Start that sizes the list and a Finish. Step
 * tables give worked numbers, and PlainTally keeps one state per member so that random runs can be
 * checked against it after every step.
 */
#include "collect/run_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tidewell::collect {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using Time = std::chrono::system_clock::time_point;

// kept defaults to 0, so most steps add no kept lines.
PageEvent page(int position, int number, int pages, int kept = 0) {
    PageEvent event;
    event.position = position;
    event.page = number;
    event.pages = pages;
    event.kept = kept;
    return event;
}

// The first page says 200, so member 1 expects 200 and the other two 1 each: 202. The closing
// page, numbered 201, lifts member 1's done and expected to 201, so 203 in all.
TEST(RunProgress, CountsPagesOverTheWholeList) {
    RunProgress progress;
    progress.Start(3);
    const struct {
        const char* step;
        std::function<void()> act;
        long long done;
        long long expected;
        int addressesDone;
    } steps[] = {
        {"started", [] {}, 0, 3, 0},
        {"first reached", [&] { progress.Reached(1); }, 0, 3, 0},
        {"first collected", [&] { progress.Started(1); }, 0, 3, 0},
        {"first page tells 200", [&] { progress.Page(page(1, 1, 200, 7)); }, 1, 202, 0},
        {"second page", [&] { progress.Page(page(1, 2, 200, 5)); }, 2, 202, 0},
        {"the closing empty page", [&] { progress.Page(page(1, 201, 200)); }, 201, 203, 0},
        {"first ended", [&] { progress.Ended(1); }, 201, 203, 1},
        {"a blank member waits for the next", [&] { progress.Reached(2); }, 201, 203, 1},
        {"a thread without total",
         [&] {
             // Reaching 3 moves past member 2, which then counts one page done; member 3's page
             // with no total counts 1 of 1, so done is 203.
             progress.Reached(3);
             progress.Started(3);
             progress.Page(page(3, 1, 0));
         },
         203, 203, 2},
        {"it fails early", [&] { progress.Ended(3); }, 203, 203, 3},
        {"out of range is ignored", [&] { progress.Page(page(9, 1, 5)); }, 203, 203, 3},
        {"the end changes nothing more", [&] { progress.Finish(); }, 203, 203, 3},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        EXPECT_EQ(progress.PagesDone(), s.done);
        EXPECT_EQ(progress.PagesExpected(), s.expected);
        EXPECT_EQ(progress.AddressesDone(), s.addressesDone);
    }
    // Kept sums the kept of each page event, 7 + 5; requests are the 2 Started calls and the 4
    // page events inside the list, while the one out of range counts nothing.
    EXPECT_EQ(progress.Kept(), 12);
    EXPECT_EQ(progress.Requests(), 2 + 4);
}

// A member only reached counts one page once a later position is reached or the run finishes: 2
// and 1 wait after reaching 2 then 1, and both count when 3 is reached.
TEST(RunProgress, MembersNotCollectedCountOnceTheRunMovesOn) {
    RunProgress progress;
    progress.Start(3);
    progress.Reached(2);
    progress.Reached(1);
    EXPECT_EQ(progress.PagesDone(), 0);
    progress.Reached(3);
    EXPECT_EQ(progress.PagesDone(), 2);
    EXPECT_EQ(progress.AddressesDone(), 2);
    progress.Finish();
    EXPECT_EQ(progress.PagesDone(), 3);
    EXPECT_EQ(progress.AddressesDone(), 3);
}

// Only members started and not yet ended are listed, each with its latest page and page count.
TEST(RunProgress, NamesTheThreadsBeingCollected) {
    RunProgress progress;
    progress.Start(4);
    progress.Started(3);
    progress.Started(1);
    progress.Page(page(3, 4, 10));
    progress.Ended(1);
    const auto current = progress.Current();
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0].position, 3);
    EXPECT_EQ(current[0].page, 4);
    EXPECT_EQ(current[0].pages, 10);
}

// The tally as plainly as it can be kept: an entry for every list member.
class PlainTally {
  public:
    // Reached turns into Skipped once a later position is reached or the run finishes; Ended keeps
    // the member's last page.
    enum class State { Waiting, Reached, Skipped, Started, Ended };
    struct Member {
        State state = State::Waiting;
        int page = 0;
        int pages = 0;
    };

    void Start(int count) {
        // A negative count gives an empty list.
        members.assign(static_cast<size_t>(std::max(count, 0)), Member{});
        kept = 0;
        requests = 0;
    }
    void Reached(int position) {
        for (Member& m : members) {
            // The pointer difference plus one is the member's 1-based position.
            if (m.state == State::Reached && &m - members.data() + 1 < position) {
                m = {State::Skipped, 0, 0};
            }
        }
        if (Member* m = at(position)) {
            *m = {State::Reached, 0, 0};
        }
    }
    void Finish() {
        for (Member& m : members) {
            if (m.state == State::Reached) {
                m = {State::Skipped, 0, 0};
            }
        }
    }
    void Started(int position) {
        // Started counts a request even outside the list, whereas Page counts one only inside it.
        ++requests;
        if (Member* m = at(position)) {
            *m = {State::Started, 0, 0};
        }
    }
    void Page(const PageEvent& event) {
        if (Member* m = at(event.position)) {
            ++requests;
            kept += event.kept;
            *m = {State::Started, event.page, event.pages};
        }
    }
    void Ended(int position) {
        if (Member* m = at(position)) {
            m->state = State::Ended;
        }
    }

    // Skipped counts 1, Started its page number, Ended its page but at least 1; waiting and
    // reached members count 0.
    long long Done() const {
        long long sum = 0;
        for (const Member& m : members) {
            sum += m.state == State::Skipped   ? 1
                   : m.state == State::Started ? m.page
                   : m.state == State::Ended   ? std::max(m.page, 1)
                                               : 0;
        }
        return sum;
    }
    long long Expected() const {
        long long sum = 0;
        for (const Member& m : members) {
            // A member not ended expects the largest of its page, its total and 1, so page 201 of
            // 200 expects 201.
            sum += m.state == State::Ended ? std::max(m.page, 1) : std::max({m.page, m.pages, 1});
        }
        return sum;
    }
    int Finished() const {
        return static_cast<int>(std::count_if(members.begin(), members.end(), [](const Member& m) {
            return m.state == State::Skipped || m.state == State::Ended;
        }));
    }
    std::vector<std::vector<int>> Current() const {
        std::vector<std::vector<int>> threads;
        for (size_t i = 0; i < members.size(); ++i) {
            const Member& m = members[i];
            if (m.state == State::Started) {
                // A known total is shown as at least the page reached, and an unknown total as 0.
                threads.push_back(
                    {static_cast<int>(i) + 1, m.page, m.pages > 0 ? std::max(m.pages, m.page) : 0});
            }
        }
        return threads;
    }
    // A member that ended after more than one page: its page count is not asked for again.
    bool EndedWithPages(int position) {
        const Member* m = at(position);
        return m != nullptr && m->state == State::Ended && m->page > 1;
    }

    std::vector<Member> members;
    long long kept = 0;
    long long requests = 0;

  private:
    // Positions outside 1..size give null, so every event there is ignored except Started's
    // request count.
    Member* at(int position) {
        return position >= 1 && position <= static_cast<int>(members.size())
                   ? &members[static_cast<size_t>(position - 1)]
                   : nullptr;
    }
};

// Random runs, with members reached out of order as several workers reach them, reached again,
// skipped and then collected, pages out of order and positions outside the list: the tally
// says at every step what the plain one says.
TEST(RunProgress, AgreesWithAPlainTallyOverRandomRuns) {
    // A fixed seed makes a failing run repeat; the steps string spells it out.
    std::mt19937 random(20261213);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int run = 0; run < 3000; ++run) {
        RunProgress progress;
        PlainTally plain;
        const int count = below(14);
        progress.Start(count);
        plain.Start(count);
        std::string steps = "Start(" + std::to_string(count) + ")";
        // Mostly near a front that moves on through the list, as a run goes.
        int front = 1;
        for (int step = 0; step < 80; ++step) {
            const int kind = below(20);
            // One time in four the position is anywhere from -1 to count + 2, otherwise from front
            // - 1 to front + 2.
            int position = below(4) == 0 ? below(count + 4) - 1 : front + below(4) - 1;
            if (below(3) == 0 && front <= count) {
                ++front;
            }
            // Reach, start and page events pass over such a member; end, finish and restart still
            // reach it.
            if (kind < 14 && plain.EndedWithPages(position)) {
                continue;
            }
            if (kind < 4) {
                progress.Reached(position);
                plain.Reached(position);
                steps += " R" + std::to_string(position);
            } else if (kind < 8) {
                progress.Started(position);
                plain.Started(position);
                steps += " S" + std::to_string(position);
            } else if (kind < 14) {
                // Page and total each run 0 to 5 and kept 0 to 2, so a page may be 0 or past its
                // total.
                const PageEvent event = page(position, below(6), below(6), below(3));
                progress.Page(event);
                plain.Page(event);
                steps += " P" + std::to_string(position) + ":" + std::to_string(event.page) + "/" +
                         std::to_string(event.pages);
            } else if (kind < 17) {
                progress.Ended(position);
                plain.Ended(position);
                steps += " E" + std::to_string(position);
            } else if (kind < 19) {
                progress.Finish();
                plain.Finish();
                steps += " F";
            } else {
                // A restart sizes a new list and starts the front again at 1.
                const int again = below(14);
                progress.Start(again);
                plain.Start(again);
                front = 1;
                steps += " Start(" + std::to_string(again) + ")";
            }
            SCOPED_TRACE(steps);
            ASSERT_EQ(progress.Count(), static_cast<int>(plain.members.size()));
            ASSERT_EQ(progress.PagesDone(), plain.Done());
            ASSERT_EQ(progress.PagesExpected(), plain.Expected());
            ASSERT_EQ(progress.AddressesDone(), plain.Finished());
            ASSERT_EQ(progress.Kept(), plain.kept);
            ASSERT_EQ(progress.Requests(), plain.requests);
            std::vector<std::vector<int>> current;
            for (const RunProgress::Thread& t : progress.Current()) {
                current.push_back({t.position, t.page, t.pages});
            }
            ASSERT_EQ(current, plain.Current());
        }
    }
}

// The pace so far is projected over what is left: 10 of 30 in 1 min leaves 20 for 2 min more, and
// 1 of 201 in 30 s leaves 200 at 30 s each, 100 min. Done at or past expected gives now; nothing
// done or no time passed gives no estimate.
TEST(EstimatedFinish, ProjectsThePaceSoFar) {
    const Time now = Time{} + std::chrono::hours(1000);
    const struct {
        std::chrono::system_clock::duration elapsed;
        long long done;
        long long expected;
        std::optional<Time> finish;
    } cases[] = {
        {minutes(1), 10, 30, now + minutes(2)},
        {seconds(30), 1, 201, now + minutes(100)},
        {minutes(5), 20, 20, now},
        {minutes(5), 25, 20, now},
        {minutes(1), 0, 30, std::nullopt},
        {seconds(0), 3, 30, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.done);
        EXPECT_EQ(EstimatedFinish(now, c.elapsed, c.done, c.expected), c.finish);
    }
}

TEST(ClockTime, ShowsHoursAndMinutes) {
    // Only the shape is checked, five characters with a colon in the middle, since the time shown
    // depends on the clock.
    const std::string text = ClockTime(std::chrono::system_clock::now());
    ASSERT_EQ(text.size(), 5u);
    EXPECT_EQ(text[2], ':');
}

}  // namespace
}  // namespace tidewell::collect

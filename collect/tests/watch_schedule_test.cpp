#include "collect/watch_schedule.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tidewell::collect {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

TEST(ParseDuration, TakesAUnitAndDecimals) {
    const struct {
        const char* text;
        std::optional<long long> millis;
    } cases[] = {
        {"30s", 30000},        {"10m", 600000},         {"2h", 7200000},
        {"1d", 86400000},      {"1.5h", 5400000},       {"0.5s", 500},
        {".5m", 30000},        {"10", std::nullopt},    {"m", std::nullopt},
        {"0s", std::nullopt},  {"-1m", std::nullopt},   {"1.2.3h", std::nullopt},
        {"1w", std::nullopt},  {"5000d", std::nullopt}, {"", std::nullopt},
        {"1 m", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseDuration(c.text);
        ASSERT_EQ(parsed.has_value(), c.millis.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->count(), *c.millis) << c.text;
        }
    }
    EXPECT_EQ(DurationText(minutes(10)), "10m");
    EXPECT_EQ(DurationText(hours(48)), "2d");
    EXPECT_EQ(DurationText(std::chrono::seconds(90)), "90s");
}

// Drives a schedule over one thread: each poll finds what `found` says, in turn (nothing once
// the list is used up), and the times between polls are returned until the thread is dropped.
std::vector<long long> minutesBetweenPolls(const WatchTimes& times, std::vector<int> found,
                                           int most = 50) {
    const WatchTime start{};
    WatchSchedule schedule(times, start);
    schedule.Add("a", std::nullopt);
    std::vector<long long> gaps;
    WatchTime now = start;
    for (size_t poll = 0; poll < static_cast<size_t>(most); ++poll) {
        const auto due = schedule.Due(now);
        EXPECT_EQ(due.size(), 1u);
        schedule.Polled("a", now, poll < found.size() ? found[poll] : 0, false);
        const std::optional<WatchTime> next = schedule.Next();
        if (!next) {
            break;
        }
        gaps.push_back(std::chrono::duration_cast<minutes>(*next - now).count());
        now = *next;
    }
    return gaps;
}

TEST(WatchSchedule, IntervalsDoubleWhileQuietAndTheThreadIsDroppedWhenIdle) {
    WatchTimes times;
    times.every = minutes(10);
    times.longest = minutes(40);
    times.idle = hours(2);
    times.recheckEvery = hours(1000);
    const struct {
        const char* name;
        std::vector<int> found;
        std::vector<long long> gaps;
    } cases[] = {
        // Quiet from the start: 10, 20, 40, 40, then the last poll at two hours.
        {"quiet", {}, {10, 20, 40, 40, 10}},
        // Something new at the second poll starts the intervals again, and the idle time anew.
        {"news", {0, 5}, {10, 10, 20, 40, 40, 10}},
        // News every time keeps the shortest interval.
        {"busy", {1, 1, 1}, {10, 10, 10, 20, 40, 40, 10}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(minutesBetweenPolls(times, c.found), c.gaps) << c.name;
    }
}

TEST(WatchSchedule, FirstPollIsAPlainUpdateAndSweepsComeAtTheirInterval) {
    WatchTimes times;
    times.every = hours(1);
    times.longest = hours(1);
    times.idle = hours(1000);
    times.recheckEvery = hours(3);
    const WatchTime start{};
    WatchSchedule schedule(times, start);
    // Swept long ago: still only an update at the start.
    schedule.Add("old", start - hours(100));
    schedule.Add("new", std::nullopt);
    auto due = schedule.Due(start);
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].address, "old");
    EXPECT_FALSE(due[0].recheck);
    EXPECT_FALSE(due[1].recheck);
    schedule.Polled("old", start, 0, false);
    schedule.Polled("new", start, 0, false);
    // "old" is overdue for a sweep: its next poll, at once, reads it to its end.
    ASSERT_TRUE(schedule.Next());
    EXPECT_LE(*schedule.Next(), start);
    due = schedule.Due(start);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_TRUE(due[0].recheck);
    schedule.Polled("old", start, 0, true);
    // "new" counts from the start: plain polls at 1 and 2 hours, a sweep at 3.
    for (int hour = 1; hour <= 3; ++hour) {
        const WatchTime now = start + hours(hour);
        EXPECT_EQ(schedule.Next(), now);
        due = schedule.Due(now);
        ASSERT_EQ(due.size(), 2u) << hour;
        for (const WatchDue& d : due) {
            EXPECT_EQ(d.recheck, hour == 3) << d.address << " at " << hour;
            schedule.Polled(d.address, now, 0, d.recheck);
        }
    }
}

TEST(WatchSchedule, AFailedPollIsTriedAgainAndAThreadIsAddedOnce) {
    WatchTimes times;
    const WatchTime start{};
    WatchSchedule schedule(times, start);
    schedule.Add("a", std::nullopt);
    schedule.Add("a", std::nullopt);
    EXPECT_EQ(schedule.Watched(), 1u);
    schedule.Failed("a", start);
    EXPECT_EQ(schedule.Next(), start + times.every);
}

// A thread whose complete sweep is long overdue and whose polls fail is tried again after the
// shortest interval, like any failed poll, not at once over and over.
TEST(WatchSchedule, AFailedSweepWaitsLikeAnyFailedPoll) {
    WatchTimes times;
    const WatchTime start = WatchTime{} + hours(24 * 30);
    WatchSchedule schedule(times, start);
    schedule.Add("a", WatchTime{});
    ASSERT_EQ(schedule.Due(start).size(), 1u);
    schedule.Polled("a", start, 0, false);
    ASSERT_EQ(schedule.Due(start).size(), 1u);
    EXPECT_TRUE(schedule.Due(start)[0].recheck);
    schedule.Failed("a", start);
    EXPECT_TRUE(schedule.Due(start).empty());
    EXPECT_EQ(schedule.Next(), start + times.every);
    ASSERT_EQ(schedule.Due(start + times.every).size(), 1u);
    EXPECT_TRUE(schedule.Due(start + times.every)[0].recheck);
}

}  // namespace
}  // namespace tidewell::collect

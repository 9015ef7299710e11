#include "collect/run_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tidewell::collect {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using Time = std::chrono::system_clock::time_point;

PageEvent page(int position, int number, int pages, int kept = 0) {
    PageEvent event;
    event.position = position;
    event.page = number;
    event.pages = pages;
    event.kept = kept;
    return event;
}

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
    EXPECT_EQ(progress.Kept(), 12);
    EXPECT_EQ(progress.Requests(), 2 + 4);
}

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
    const std::string text = ClockTime(std::chrono::system_clock::now());
    ASSERT_EQ(text.size(), 5u);
    EXPECT_EQ(text[2], ':');
}

}  // namespace
}  // namespace tidewell::collect

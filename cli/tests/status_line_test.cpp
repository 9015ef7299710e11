/*
 * Tests the status line against a clock the test moves by hand, so pace and finish estimates come
 * out the same on every run. The first test feeds one page of a two-address run, then drives waits
 * and the next address through a table of steps, checking the rendered line after each. The second
 * checks the line before any work is done.
 */
#include "cli/status_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "collect/run_progress.h"

namespace tidewell::cli {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Builds a page event with only the fields the status line is given here; the rest keep their
// defaults.
collect::PageEvent page(int position, int number, int pages, int kept) {
    collect::PageEvent event;
    event.position = position;
    event.page = number;
    event.pages = pages;
    event.kept = kept;
    return event;
}

TEST(StatusLine, ShowsProgressPaceFinishAndWaitsOnAFakeClock) {
    auto now = std::chrono::system_clock::now();
    // The lambda captures `now` by reference, so each later `now += ...` moves the status line's
    // clock too.
    StatusLine status([&now] { return now; });
    status.RunStarted(2);
    status.Reached(1);
    status.AddressStarted(1);
    status.PageReceived(page(1, 1, 4, 100));
    now += seconds(10);
    // 1 of 5 pages in 10 s: 40 s to go.
    const std::string finish = collect::ClockTime(now + seconds(40));
    // Each step runs its action on the same status object in table order, so every expected line
    // depends on the steps before it.
    const struct {
        const char* step;
        std::function<void()> act;
        std::string line;
    } steps[] = {
        {"after the first page", [] {},
         "0/2 addresses | pages 1 of 4 | 100 kept | 0.2 req/s | finish ~" + finish},
        {"pausing", [&] { status.WaitBegan(WaitKind::Pause, seconds(1)); },
         "0/2 addresses | pages 1 of 4 | 100 kept | 0.2 req/s | finish ~" + finish +
             " | pause after a page"},
        {"a retry wins over a pause",
         [&] { status.WaitBegan(WaitKind::Retry, std::chrono::milliseconds(3000)); },
         "0/2 addresses | pages 1 of 4 | 100 kept | 0.2 req/s | finish ~" + finish +
             " | retry in 3.0s"},
        {"waits over",
         [&] {
             // Both waits end here; the expected line drops the wait part only once neither is
             // active.
             status.WaitEnded(WaitKind::Retry);
             status.WaitEnded(WaitKind::Pause);
         },
         "0/2 addresses | pages 1 of 4 | 100 kept | 0.2 req/s | finish ~" + finish},
        {"the thread ends, the next has no total yet",
         [&] {
             // Ending address 1 and starting address 2 resets the page count to 0 with an unknown
             // total (`?`), while the kept count carries over.
             status.AddressEnded(1);
             status.Reached(2);
             status.AddressStarted(2);
         },
         "1/2 addresses | pages 0 of ? | 100 kept | 0.3 req/s | finish ~" +
             collect::ClockTime(now + seconds(10))},
    };
    // SCOPED_TRACE names the failing step in the test output, since all steps share one EXPECT_EQ.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        EXPECT_EQ(status.Text(200), s.line);
    }
    // A narrow width shortens the same line rather than wrapping it.
    EXPECT_EQ(status.Text(12), "1/2 address");
}

TEST(StatusLine, FinishIsUnknownBeforeAnythingIsDone) {
    auto now = std::chrono::system_clock::now();
    StatusLine status([&now] { return now; });
    status.RunStarted(3);
    // With nothing received, no page or pace part is shown and the finish is `~?`.
    EXPECT_EQ(status.Text(200), "0/3 addresses | 0 kept | finish ~?");
}

}  // namespace
}  // namespace tidewell::cli

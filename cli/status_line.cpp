/*
 * Turns the run's reports into one terminal line. RunStarted stamps the start time from the
 * injected clock and sizes the progress. The address and page events update RunProgress, and
 * WaitBegan and WaitEnded count the pauses and retries under way. Text reads the clock again on
 * each call, so the elapsed time, rate and finish estimate are as of that call.
 */
#include "cli/status_line.h"

#include <cstdio>
#include <utility>

namespace tidewell::cli {

StatusLine::StatusLine(Clock clock) : clock_(std::move(clock)) {}

void StatusLine::RunStarted(int count) {
    started_ = clock_();
    progress_.Start(count);
}

void StatusLine::WaitBegan(WaitKind kind, std::chrono::milliseconds duration) {
    if (kind == WaitKind::Pause) {
        ++pauses_;
    } else {
        ++retries_;
        // Only the latest retry's duration is kept, and ending the retry does not clear it.
        retryWait_ = duration;
    }
}

void StatusLine::WaitEnded(WaitKind kind) {
    int& waits = kind == WaitKind::Pause ? pauses_ : retries_;
    // An end with no matching begin leaves the count at zero rather than making it negative.
    if (waits > 0) {
        --waits;
    }
}

std::string StatusLine::Text(int width) const {
    const auto now = clock_();
    const auto elapsed = now - started_;
    std::string line = std::to_string(progress_.AddressesDone()) + "/" +
                       std::to_string(progress_.Count()) + " addresses";
    const auto current = progress_.Current();
    if (!current.empty()) {
        line += " | pages";
        constexpr size_t kShown = 3;
        // At most three threads are listed, and any more are shown as a count. With five under way
        // the line reads " | pages 1 of 4 2 of ? 3 of 9 +2", where "?" marks a page count not yet
        // known.
        for (size_t i = 0; i < current.size() && i < kShown; ++i) {
            line += " " + std::to_string(current[i].page) + " of " +
                    (current[i].pages > 0 ? std::to_string(current[i].pages) : std::string("?"));
        }
        if (current.size() > kShown) {
            line += " +" + std::to_string(current.size() - kShown);
        }
    }
    line += " | " + std::to_string(progress_.Kept()) + " kept";
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // No rate is shown while no time has passed, so there is no division by zero.
    if (seconds > 0) {
        char rate[32];
        std::snprintf(rate, sizeof rate, " | %.1f req/s",
                      static_cast<double>(progress_.Requests()) / seconds);
        line += rate;
    }
    const auto finish =
        collect::EstimatedFinish(now, elapsed, progress_.PagesDone(), progress_.PagesExpected());
    line += " | finish ~" + (finish ? collect::ClockTime(*finish) : std::string("?"));
    // A retry wait is shown in preference to a pause.
    if (retries_ > 0) {
        const long long ms = retryWait_.count();
        char wait[48];
        // Shows whole seconds and tenths, truncated: 2350 ms reads "retry in 2.3s".
        std::snprintf(wait, sizeof wait, " | retry in %lld.%llds", ms / 1000, (ms % 1000) / 100);
        line += wait;
    } else if (pauses_ > 0) {
        line += " | pause after a page";
    }
    // Width 80 cuts the line to 79 characters, and a width of 0 or 1 cuts nothing.
    if (width > 1 && line.size() > static_cast<size_t>(width - 1)) {
        line.resize(static_cast<size_t>(width - 1));
    }
    return line;
}

}  // namespace tidewell::cli

/*
 * Reads and writes durations such as "90s" or "2h", and keeps the polling schedule of watched
 * threads. Add registers an address once. Due lists the threads whose time has come, in the order
 * they were added, flagging those also due a recheck. The caller reports each poll through Polled
 * or Failed, which set the next time, and Next gives the earliest time any thread is due. A
 * thread's interval starts at every, doubles after each quiet poll up to longest, and the thread
 * is dropped once it has gone the idle time without new comments.
 */
#include "collect/watch_schedule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tidewell::collect {

std::optional<WatchDuration> ParseDuration(std::string_view text) {
    // At least one digit and a unit letter are needed.
    if (text.size() < 2) {
        return std::nullopt;
    }
    double unit = 0;
    switch (text.back()) {
        case 's':
            unit = 1000;
            break;
        case 'm':
            unit = 60 * 1000;
            break;
        case 'h':
            unit = 3600 * 1000;
            break;
        case 'd':
            unit = 86400 * 1000;
            break;
        default:
            return std::nullopt;
    }
    const std::string_view number = text.substr(0, text.size() - 1);
    if (number.find_first_not_of("0123456789.") != std::string_view::npos ||
        std::count(number.begin(), number.end(), '.') > 1 ||
        number.find_first_of("0123456789") == std::string_view::npos) {
        return std::nullopt;
    }
    // The number holds only digits and at most one ".", so strtod reads all of it: "1.5m" gives
    // 1.5 * 60000 = 90000 ms.
    const double millis = std::strtod(std::string(number).c_str(), nullptr) * unit;
    constexpr double kTenYears = 10.0 * 366 * 86400 * 1000;
    // The negated test also refuses NaN; anything under 1 ms, such as "0.0001s" (0.1 ms) or "0s",
    // is refused, and so is anything over ten 366-day years.
    if (!(millis >= 1) || millis > kTenYears) {
        return std::nullopt;
    }
    return WatchDuration(static_cast<long long>(std::llround(millis)));
}

// Uses the largest unit that divides the duration evenly: 5400000 ms is not whole hours but is 90
// whole minutes, so it gives "90m". 1500 ms, or 0, falls through to "%gs" and gives "1.5s" or
// "0s".
std::string DurationText(WatchDuration duration) {
    const long long ms = duration.count();
    for (const auto& [unit, size] : {std::pair{'d', 86400000LL}, std::pair{'h', 3600000LL},
                                     std::pair{'m', 60000LL}, std::pair{'s', 1000LL}}) {
        if (ms >= size && ms % size == 0) {
            return std::to_string(ms / size) + unit;
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "%gs", static_cast<double>(ms) / 1000);
    return text;
}

WatchSchedule::WatchSchedule(WatchTimes times, WatchTime start) : times_(times), start_(start) {
    // Raising longest to at least every keeps the doubled interval in Polled from ever falling
    // below every.
    times_.longest = std::max(times_.longest, times_.every);
}

void WatchSchedule::Add(const std::string& address, std::optional<WatchTime> lastSweep) {
    // A second Add of the same address keeps its schedule unchanged.
    if (threads_.count(address) != 0) {
        return;
    }
    threads_[address] =
        Thread{added_++, false, start_, times_.every, start_, lastSweep.value_or(start_), start_};
}

WatchTime WatchSchedule::sweepDue(const Thread& thread) const {
    return thread.lastSweep + times_.recheckEvery;
}

WatchTime WatchSchedule::dueAt(const Thread& thread) const {
    // The first poll of every thread is a plain update, one request for a quiet one.
    return thread.polled ? std::max(std::min(thread.nextPoll, sweepDue(thread)), thread.retryAt)
                         : start_;
}

std::vector<WatchDue> WatchSchedule::Due(WatchTime now) const {
    std::vector<std::pair<int, WatchDue>> due;
    for (const auto& [address, thread] : threads_) {
        if (dueAt(thread) <= now) {
            due.emplace_back(thread.order,
                             WatchDue{address, thread.polled && sweepDue(thread) <= now});
        }
    }
    // Sorting by order gives addition order, whatever order threads_ yields.
    std::sort(due.begin(), due.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<WatchDue> out;
    out.reserve(due.size());
    for (auto& [order, item] : due) {
        out.push_back(std::move(item));
    }
    return out;
}

void WatchSchedule::Polled(const std::string& address, WatchTime at, int fresh, bool complete) {
    auto it = threads_.find(address);
    if (it == threads_.end()) {
        return;
    }
    Thread& thread = it->second;
    // A complete poll counts as a sweep and restarts the recheck period.
    if (complete) {
        thread.lastSweep = at;
    }
    if (fresh > 0) {
        thread.lastNew = std::max(thread.lastNew, at);
    }
    thread.interval =
        fresh > 0 || !thread.polled ? times_.every : std::min(thread.interval * 2, times_.longest);
    thread.polled = true;
    const WatchTime idleFrom = thread.lastNew + times_.idle;
    // A thread is dropped at its first poll at or past the idle time after its last new comment.
    if (at >= idleFrom) {
        threads_.erase(it);
        return;
    }
    // The last poll of a quiet thread comes when it has been quiet for the idle time.
    thread.nextPoll = std::min(at + thread.interval, idleFrom);
}

void WatchSchedule::Failed(const std::string& address, WatchTime at) {
    auto it = threads_.find(address);
    if (it != threads_.end()) {
        // Marking it polled ends the start-time rule in dueAt. Setting both nextPoll and retryAt
        // delays even a due sweep by every, and the interval is left as it was.
        it->second.polled = true;
        it->second.nextPoll = at + times_.every;
        it->second.retryAt = at + times_.every;
    }
}

std::optional<WatchTime> WatchSchedule::Next() const {
    // Nothing when no thread is watched; the time returned may already have passed.
    std::optional<WatchTime> next;
    for (const auto& [address, thread] : threads_) {
        const WatchTime due = dueAt(thread);
        if (!next || due < *next) {
            next = due;
        }
    }
    return next;
}

}  // namespace tidewell::collect

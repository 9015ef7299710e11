#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// When a watch polls each thread of its list: soon after a poll that found something, ever
// later while a thread stays quiet, never again once it has been quiet for long, and with a
// complete sweep now and then so that take-downs are noticed. It only computes; the caller
// owns the clock and the polls.
namespace tidewell::collect {

using WatchClock = std::chrono::system_clock;
using WatchTime = WatchClock::time_point;
using WatchDuration = std::chrono::milliseconds;

// A duration with its unit, decimals allowed: "30s", "10m", "2h", "1d", "1.5h". Nothing for
// anything else, zero, or more than ten years.
std::optional<WatchDuration> ParseDuration(std::string_view text);
// The shortest way to write a duration the same way ("10m", "1d", "90s").
std::string DurationText(WatchDuration duration);

struct WatchTimes {
    WatchDuration every = std::chrono::minutes(10);  // after a poll that found something
    WatchDuration longest = std::chrono::hours(24);  // the interval doubles up to this
    WatchDuration idle = std::chrono::hours(24 * 7);
    WatchDuration recheckEvery = std::chrono::hours(24);
};

// One thread (a list address) the watch polls.
struct WatchDue {
    std::string address;
    // The poll must read the thread to its end (a complete sweep).
    bool recheck = false;
};

class WatchSchedule {
  public:
    WatchSchedule(WatchTimes times, WatchTime start);

    // A thread to watch; due at once, for a plain update. lastSweep: when it was last read to
    // its end, if known (else the watch's start counts).
    void Add(const std::string& address, std::optional<WatchTime> lastSweep);
    // The threads due at now, in the order they were added.
    std::vector<WatchDue> Due(WatchTime now) const;
    // A poll of the thread at `at` found `fresh` new comments; complete: it read the thread to
    // its end. A thread quiet for the idle time after this is watched no more.
    void Polled(const std::string& address, WatchTime at, int fresh, bool complete);
    // A poll that failed: tried again after the shortest interval.
    void Failed(const std::string& address, WatchTime at);
    // When the next thread is due; nothing when no thread is left to watch.
    std::optional<WatchTime> Next() const;
    // Threads still watched.
    size_t Watched() const { return threads_.size(); }

  private:
    struct Thread {
        int order = 0;
        bool polled = false;
        WatchTime nextPoll;
        WatchDuration interval;
        WatchTime lastNew;
        WatchTime lastSweep;
        // A failed poll holds back the next one, a sweep too, until then.
        WatchTime retryAt;
    };
    WatchTime sweepDue(const Thread& thread) const;
    WatchTime dueAt(const Thread& thread) const;

    WatchTimes times_;
    WatchTime start_;
    int added_ = 0;
    std::map<std::string, Thread> threads_;
};

}  // namespace tidewell::collect

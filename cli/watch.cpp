/*
 * Keeps a list of threads current by polling them when a watch schedule says they are due,
 * recording each round through the archive's run. The address list is split, trimmed and
 * deduplicated, and each address is seeded with its last sweep time from the archive. Each round
 * then starts up to two runs: one for plain polls and one for sweeps. Each result is fed back to
 * the schedule and reported through the output callbacks. The clock seam decides how waits pass,
 * and the environment can select one that only logs wait lengths to a file.
 */
#include "cli/watch.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "collect/run_texts.h"
#include "platform/encoding.h"
#include "text/split.h"

namespace tidewell::cli {
namespace {

// Matches the list format used both to split the incoming addresses and to build the address list
// setting for each run.
const std::string kLineBreak = "\r\n";

std::string joined(const std::vector<std::string>& addresses) {
    std::string list;
    for (const std::string& address : addresses) {
        if (!list.empty()) {
            list += kLineBreak;
        }
        list += address;
    }
    return list;
}

}  // namespace

int RunWatch(archive::RecordedRun& run, collect::TextSettings& settings,
             const std::string& addresses, const collect::WatchTimes& times, bool recheck,
             collect::StopRequest& stop, const WatchClockSeam& clock, const WatchOutput& output) {
    collect::WatchSchedule schedule(times, clock.now());
    // Keeps only the first occurrence of an address; for example, "a\r\n a \r\n" schedules "a"
    // once.
    std::set<std::string> seen;
    for (const std::string_view member : text::SplitText(addresses, kLineBreak)) {
        const std::string address = text::TrimBlanks(member);
        if (address.empty() || !seen.insert(address).second) {
            continue;
        }
        std::optional<collect::WatchTime> swept;
        // An address the archive has never swept is added with no sweep time, leaving its timing
        // to the schedule.
        if (const std::optional<archive::Millis> at = run.LastSweep(address)) {
            swept = collect::WatchTime(std::chrono::milliseconds(*at));
        }
        schedule.Add(address, swept);
    }
    // Runs report nothing through this observer; only the summary lines below reach the user.
    collect::RunObserver silent;
    while (!stop.Requested()) {
        const collect::WatchTime now = clock.now();
        const std::vector<collect::WatchDue> due = schedule.Due(now);
        if (due.empty()) {
            const std::optional<collect::WatchTime> next = schedule.Next();
            if (!next) {
                // No address is due and none will be, so the watch ends with 0.
                return 0;
            }
            if (output.waiting) {
                output.waiting(static_cast<int>(schedule.Watched()), *next);
            }
            // A false wait means a stop ended it; breaking leads to the -1 return.
            if (!clock.waitUntil(*next)) {
                break;
            }
            continue;
        }
        // One run for the plain polls and one for the sweeps (--recheck makes every poll one).
        for (const bool sweep : {false, true}) {
            std::vector<std::string> group;
            for (const collect::WatchDue& d : due) {
                // Per-address recheck and the global `recheck` flag both route an address to the
                // sweep pass.
                if ((d.recheck || recheck) == sweep) {
                    group.push_back(d.address);
                }
            }
            if (group.empty() || stop.Requested()) {
                continue;
            }
            // The setting is overwritten each pass, so a run collects exactly this group.
            settings.Set(collect::Setting::AddressList, joined(group));
            run.SetUpdate(true, sweep);
            if (archive::Status begun = run.Begin(); !begun) {
                output.line("the archive cannot record a poll: " + begun.error().message);
                return 1;
            }
            const collect::RunResult result = run.Run(silent);
            // The run's outcome is recorded even when a stop cut it short; only an archive error
            // ends the watch here.
            if (std::optional<archive::Error> error = run.End(result, stop.Requested())) {
                output.line("the archive stopped recording: " + error->message);
                return 1;
            }
            for (const collect::AddressResult& r : result.addresses) {
                // Stopped addresses are not reported to the schedule, so they stay due for the
                // next round.
                if (r.stopped) {
                    continue;
                }
                if (r.failed) {
                    schedule.Failed(r.address, now);
                    output.line(platform::utf8FromLocal(r.address) + ": " +
                                platform::utf8FromLocal(collect::FailureReason(r.failure)));
                    continue;
                }
                // Every result is stamped with the round's start time `now`, not the time its run
                // finished.
                schedule.Polled(r.address, now, r.fresh, r.complete);
                if (r.fresh > 0) {
                    const std::string title = r.title.empty() ? r.address : r.title;
                    output.line(platform::utf8FromLocal(title) + ": " + std::to_string(r.fresh) +
                                " new comment" + (r.fresh == 1 ? "" : "s"));
                }
            }
        }
    }
    // Reached only when a stop ended the loop.
    return -1;
}

// Returns the real clock when TIDEWELL_WATCH_CLOCK is unset or empty. Otherwise it returns a
// simulated clock that starts at the real time and jumps forward on each wait.
WatchClockSeam WatchClockFromEnvironment(collect::StopRequest& stop) {
    const char* log = std::getenv("TIDEWELL_WATCH_CLOCK");
    if (log == nullptr || *log == '\0') {
        return {[] { return collect::WatchClock::now(); },
                [&stop](collect::WatchTime until) {
                    const auto left = until - collect::WatchClock::now();
                    if (left <= collect::WatchClock::duration::zero()) {
                        // A time already passed needs no wait; the result still reports a pending
                        // stop.
                        return !stop.Requested();
                    }
                    // Rounding up keeps the wait from ending a fraction of a millisecond before
                    // `until`.
                    return stop.WaitFor(std::chrono::ceil<std::chrono::milliseconds>(left));
                }};
    }
    // The shared pointer lets both lambdas, and every copy of them, see one simulated time.
    auto now = std::make_shared<collect::WatchTime>(collect::WatchClock::now());
    return {[now] { return *now; },
            [now, path = std::string(log), &stop](collect::WatchTime until) {
                // Only waits into the future are logged and advance the time. A file that cannot
                // be opened skips the log line, but the time still advances.
                if (until > *now) {
                    if (std::FILE* file = std::fopen(path.c_str(), "a")) {
                        std::fprintf(
                            file, "%lld\n",
                            static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::seconds>(until - *now)
                                    .count()));
                        std::fclose(file);
                    }
                    *now = until;
                }
                return !stop.Requested();
            }};
}

}  // namespace tidewell::cli

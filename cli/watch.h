#pragma once

#include <functional>
#include <string>

#include "archive/recorded_run.h"
#include "collect/stop_request.h"
#include "collect/text_settings.h"
#include "collect/watch_schedule.h"

namespace tidewell::cli {

// The watch's clock: what time it is, and a wait until a time that a stop ends early (false
// then). Tests replace it, so that a watch of days runs in a moment.
struct WatchClockSeam {
    std::function<collect::WatchTime()> now;
    std::function<bool(collect::WatchTime)> waitUntil;
};

// What a watch tells its user: a line for each poll that found something (UTF-8), and the time
// of the next poll while it waits.
struct WatchOutput {
    std::function<void(const std::string&)> line;
    std::function<void(int watched, collect::WatchTime next)> waiting;
};

// Keeps a list current: polls each thread (an update through the run) when the schedule says,
// one recorded run a round, until a stop or until no thread is left to watch. `addresses`: the
// list (CR LF between members, local text). Gives the exit status: 0 when nothing is left to
// watch, 1 when the archive stopped recording, -1 when a stop ended it.
int RunWatch(archive::RecordedRun& run, collect::TextSettings& settings,
             const std::string& addresses, const collect::WatchTimes& times, bool recheck,
             collect::StopRequest& stop, const WatchClockSeam& clock, const WatchOutput& output);

// The real clock, or with TIDEWELL_WATCH_CLOCK naming a file, one whose waits end at once, as
// if their time had passed, each appended to the file as its length in seconds, one a line.
WatchClockSeam WatchClockFromEnvironment(collect::StopRequest& stop);

}  // namespace tidewell::cli

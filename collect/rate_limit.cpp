#include "collect/rate_limit.h"

#include <cmath>

namespace tidewell::collect {

RequestRate::RequestRate(double perSecond, const StopRequest& stop)
    : interval_(static_cast<long long>(std::ceil(1e9 / perSecond))), stop_(stop) {}

bool RequestRate::Acquire() {
    std::lock_guard lock(turn_);
    for (;;) {
        if (stop_.Requested()) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_) {
            // Counted from when this request really leaves, not from when it was due: a late
            // waker never lets the next one come closer.
            next_ = now + interval_;
            return true;
        }
        // To the turn itself, not to the next whole millisecond: a request a millisecond late
        // each time would cost a long run at 20 a second 2 % of its rate.
        if (!stop_.WaitFor(next_ - now)) {
            return false;
        }
    }
}

PageReply RateLimitedFetcher::Fetch(const PageRequest& request) {
    if (!rate_.Acquire()) {
        PageReply stopped;
        stopped.stopped = true;
        return stopped;
    }
    return next_.Fetch(request);
}

}  // namespace tidewell::collect

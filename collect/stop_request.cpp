#include "collect/stop_request.h"

#include <algorithm>

namespace tidewell::collect {
namespace {
// A stop set from a signal handler cannot wake a waiter; a waiter looks at the flag this often.
constexpr std::chrono::milliseconds kSlice{50};
}  // namespace

void StopRequest::Request() {
    {
        std::lock_guard lock(mutex_);
        flag_.store(true);
    }
    woken_.notify_all();
}

bool StopRequest::WaitFor(std::chrono::steady_clock::duration duration) const {
    const auto end = std::chrono::steady_clock::now() + duration;
    std::unique_lock lock(mutex_);
    while (!flag_.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            return true;
        }
        woken_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(end - now, kSlice));
    }
    return false;
}

}  // namespace tidewell::collect

#pragma once

#include <chrono>
#include <mutex>

#include "collect/page_fetcher.h"
#include "collect/stop_request.h"

namespace tidewell::collect {

// At most a number of requests a second over every fetcher that shares it: a token bucket that
// holds one token, so requests leave no closer together than 1/rate seconds, never in bursts.
class RequestRate {
  public:
    RequestRate(double perSecond, const StopRequest& stop);

    // Waits for the next request's turn; false when a stop ended the wait.
    bool Acquire();

  private:
    const std::chrono::nanoseconds interval_;
    const StopRequest& stop_;
    // Held by the one waiter whose turn is next, so turns go one at a time.
    std::mutex turn_;
    std::chrono::steady_clock::time_point next_{};
};

// A fetcher that waits for its turn of the shared rate before each request; a stop during the
// wait ends the fetch as stopped.
class RateLimitedFetcher : public PageFetcher {
  public:
    RateLimitedFetcher(RequestRate& rate, PageFetcher& next) : rate_(rate), next_(next) {}

    PageReply Fetch(const PageRequest& request) override;

  private:
    RequestRate& rate_;
    PageFetcher& next_;
};

}  // namespace tidewell::collect

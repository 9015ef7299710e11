// The shared request rate: turns one at a time, a stop ends a wait for one.

#include "collect/rate_limit.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace tidewell::collect {
namespace {

class CountingFetcher : public PageFetcher {
  public:
    PageReply Fetch(const PageRequest& request) override {
        const std::string& address = request.address;
        fetched.push_back(address);
        PageReply reply;
        reply.received = true;
        reply.status = 200;
        return reply;
    }
    std::vector<std::string> fetched;
};

TEST(RequestRate, AStopEndsTheWaitForATurnAndNothingIsFetched) {
    StopRequest stop;
    // One request in 1000 s: the second waits until the stop.
    RequestRate rate(0.001, stop);
    CountingFetcher live;
    RateLimitedFetcher limited(rate, live);
    EXPECT_TRUE(limited.Fetch({"a"}).received);
    auto second = std::async(std::launch::async, [&] { return limited.Fetch({"b"}); });
    stop.Request();
    const PageReply reply = second.get();
    EXPECT_TRUE(reply.stopped);
    EXPECT_FALSE(reply.received);
    EXPECT_EQ(live.fetched, std::vector<std::string>{"a"});
    // Once stopped, no turn is given at all.
    EXPECT_TRUE(limited.Fetch({"c"}).stopped);
}

}  // namespace
}  // namespace tidewell::collect

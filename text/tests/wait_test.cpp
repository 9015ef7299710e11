/*
 * Tests the tests' expectations of WaitWhileNotStopped. The fixture swaps the platform sleep hook
 * for one that records each requested sleep, and a scoped event pump counts its calls. The tests
 * expect 10 ms steps with one pump per step, no sleep for zero or negative waits, and an early end
 * once a pump sets the stop flag.
 */
#include "text/wait.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/event_pump.h"

namespace tidewell::text {
namespace {

class WaitTest : public ::testing::Test {
  protected:
    WaitTest() {
        previousSleep_ = platform::setSleepHook([this](int ms) { sleeps.push_back(ms); });
    }
    // Restoring the previous hook keeps the recording hook from outliving this test.
    ~WaitTest() override { platform::setSleepHook(std::move(previousSleep_)); }

    std::vector<int> sleeps;
    std::atomic<bool> stop{false};

  private:
    platform::SleepHook previousSleep_;
};

TEST_F(WaitTest, SleepsInStepsOfTenMilliseconds) {
    int pumps = 0;
    platform::ScopedEventPump pump([&] { ++pumps; });
    WaitWhileNotStopped(0, stop);
    EXPECT_TRUE(sleeps.empty());
    WaitWhileNotStopped(-5, stop);
    EXPECT_TRUE(sleeps.empty());
    // The tests expect 25 ms to become three 10 ms sleeps.
    WaitWhileNotStopped(25, stop);
    EXPECT_EQ(sleeps, (std::vector<int>{10, 10, 10}));
    EXPECT_EQ(pumps, 3);
}

TEST_F(WaitTest, StopsSoonAfterTheFlagIsSet) {
    int pumps = 0;
    platform::ScopedEventPump pump([&] {
        if (++pumps == 2) {
            stop = true;  // a stop press handled among the pending events
        }
    });
    // The flag is set during the second pump, so two sleeps are expected; the next call starts
    // with the flag already set.
    WaitWhileNotStopped(10000, stop);
    EXPECT_EQ(sleeps.size(), 2u);

    sleeps.clear();
    WaitWhileNotStopped(10000, stop);
    EXPECT_TRUE(sleeps.empty());
}

}  // namespace
}  // namespace tidewell::text

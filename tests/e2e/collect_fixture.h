#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tools/fakeportal_process.h"

namespace tidewell::testing {

// A scratch folder of its own for each test, and tidewell-collect run against a portal
// stand-in through http_proxy.
class CollectorTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // list.txt in the scratch folder, one address a line; its path.
    std::string writeList(const std::vector<std::string>& addresses);
    std::vector<std::string> env(const tools::FakePortalProcess& portal) const;
    // tidewell-collect --save-dir <scratch>/folder args...
    ProcessResult collect(const tools::FakePortalProcess& portal, const std::string& folder,
                          std::vector<std::string> args);

    // tidewell-collect --save-dir out --delay 30 args..., stopped by the signal in the pause
    // after its first page; what it printed and how it ended.
    ProcessResult stoppedAfterPageOne(const tools::FakePortalProcess& portal,
                                      const std::filesystem::path& out,
                                      const std::vector<std::string>& args, int signal);

    // Runs of tidewell-collect into one folder, killed at random moments and resumed until a
    // run finishes.
    struct KillPlan {
        std::vector<std::string> firstArgs;   // the first run's arguments after --save-dir
        std::vector<std::string> resumeArgs;  // every later run's
        int kills = 0;                        // at most this many SIGKILLs
        int rounds = 0;                       // at most this many runs
        // A kill comes after fewestLines + random() % lineSpread lines of standard error, then
        // after a random pause below longestPause microseconds (none when 0).
        size_t fewestLines = 1;
        size_t lineSpread = 1;
        unsigned longestPause = 0;
        // Seeds the random moments; TIDEWELL_KILL_SEED in the environment overrides it.
        unsigned seed = 1;
    };
    struct KillOutcome {
        int kills = 0;
        int finishedRuns = 0;
        // The seed and the moment of each kill, to name in a failure so that it can be replayed.
        std::string replay;
    };
    // afterKill runs after each kill with the number of kills so far.
    void killUntilFinished(const tools::FakePortalProcess& portal, const std::filesystem::path& out,
                           const KillPlan& plan, KillOutcome& outcome,
                           const std::function<void(int)>& afterKill = {});

    // From now on tidewell-collect's waits (pauses, waits before retries) end at once and are
    // noted instead; waitsSoFar gives their lengths in milliseconds and starts a new note.
    void skipWaits() { waitLog_ = work_ / "waits.log"; }
    std::vector<int> waitsSoFar();

    std::filesystem::path work_;
    std::filesystem::path waitLog_;
};

}  // namespace tidewell::testing

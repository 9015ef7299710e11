/*
 * Implements the CollectorTest fixture's helpers. Each test gets its own temporary work folder,
 * addresses are written to a list file there, and the collector runs with a fake portal's proxy in
 * its environment. When waitLog_ is set, the collector is also pointed at a wait log, which
 * waitsSoFar reads and then deletes, so each call sees only the newer waits. stoppedAfterPageOne
 * signals a running child after page one, and killUntilFinished kills it at seeded random points
 * and reruns it until one run finishes by itself.
 */
#include "tests/e2e/collect_fixture.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace tidewell::testing {

void CollectorTest::SetUp() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The suite name, process id and test name keep the folder distinct for each test and each
    // running binary.
    work_ = std::filesystem::temp_directory_path() /
            ("tw-" + std::string(test->test_suite_name()) + "-" + std::to_string(::getpid()) + "-" +
             test->name());
    std::filesystem::remove_all(work_);
    std::filesystem::create_directories(work_);
}

void CollectorTest::TearDown() {
    std::filesystem::remove_all(work_);
}

std::string CollectorTest::writeList(const std::vector<std::string>& addresses) {
    std::ofstream file(work_ / "list.txt", std::ios::binary);
    for (const std::string& address : addresses) {
        file << address << "\n";
    }
    return (work_ / "list.txt").string();
}

std::vector<std::string> CollectorTest::env(const tools::FakePortalProcess& portal) const {
    std::vector<std::string> vars = {"http_proxy=" + portal.proxyUrl(), "no_proxy=", "NO_PROXY="};
    // An empty waitLog_ leaves TIDEWELL_WAIT_LOG unset for the child.
    if (!waitLog_.empty()) {
        vars.push_back("TIDEWELL_WAIT_LOG=" + waitLog_.string());
    }
    return vars;
}

std::vector<int> CollectorTest::waitsSoFar() {
    std::vector<int> waits;
    std::ifstream log(waitLog_);
    // Reads whitespace-separated integers until the first one that fails to parse. A missing file
    // gives an empty list.
    for (int ms = 0; log >> ms;) {
        waits.push_back(ms);
    }
    log.close();
    // Removing the log means the next call returns only the waits logged after this one.
    std::filesystem::remove(waitLog_);
    return waits;
}

ProcessResult CollectorTest::collect(const tools::FakePortalProcess& portal,
                                     const std::string& folder, std::vector<std::string> args) {
    // Each call can write to its own folder under work_, which lets runs be compared.
    args.insert(args.begin(), {"--save-dir", (work_ / folder).string()});
    return RunProcess(TIDEWELL_COLLECT_PATH, args, env(portal));
}

ProcessResult CollectorTest::stoppedAfterPageOne(const tools::FakePortalProcess& portal,
                                                 const std::filesystem::path& out,
                                                 const std::vector<std::string>& args, int signal) {
    std::vector<std::string> all = {"--save-dir", out.string(), "--delay", "30"};
    all.insert(all.end(), args.begin(), args.end());
    ChildProcess child(TIDEWELL_COLLECT_PATH, all, env(portal));
    // EXPECT rather than ASSERT, so the child is still signalled and finished if the progress line
    // never shows up.
    EXPECT_TRUE(child.WaitForError(
        [](const std::string& err) { return err.find("1 页：") != std::string::npos; },
        std::chrono::seconds(20)));
    child.Signal(signal);
    return child.Finish();
}

void CollectorTest::killUntilFinished(const tools::FakePortalProcess& portal,
                                      const std::filesystem::path& out, const KillPlan& plan,
                                      KillOutcome& outcome,
                                      const std::function<void(int)>& afterKill) {
    unsigned seed = plan.seed;
    // A non-empty TIDEWELL_KILL_SEED replaces plan.seed. strtoul yields 0 for text that does not
    // start with digits.
    if (const char* given = std::getenv("TIDEWELL_KILL_SEED"); given != nullptr && *given != 0) {
        seed = static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    }
    std::mt19937 random(seed);
    // The replay note is set before any round, so a failure in any round names the seed that
    // reproduces it.
    outcome.replay = "kill seed " + std::to_string(seed) +
                     " (TIDEWELL_KILL_SEED=" + std::to_string(seed) + " replays it)";
    // Rounds end at plan.rounds or after the first run that exits by itself. Round 0 uses
    // firstArgs and later rounds use resumeArgs.
    for (int round = 0; round < plan.rounds && outcome.finishedRuns == 0; ++round) {
        SCOPED_TRACE(outcome.replay);
        std::vector<std::string> args = {"--save-dir", out.string()};
        const std::vector<std::string>& more = round == 0 ? plan.firstArgs : plan.resumeArgs;
        args.insert(args.end(), more.begin(), more.end());
        ChildProcess child(TIDEWELL_COLLECT_PATH, args, env(portal));
        if (outcome.kills < plan.kills) {
            // Somewhere among the next pages: after a number of progress lines, and a moment.
            const size_t lines = plan.fewestLines + random() % plan.lineSpread;
            const bool reached = child.WaitForError(
                [&](const std::string& err) {
                    return static_cast<size_t>(std::count(err.begin(), err.end(), '\n')) >= lines;
                },
                std::chrono::seconds(30));
            if (reached) {
                // The pause is in microseconds and stays below longestPause, or is 0 when
                // longestPause is not positive.
                const unsigned pause = plan.longestPause > 0 ? random() % plan.longestPause : 0;
                ::usleep(static_cast<useconds_t>(pause));
                child.Signal(SIGKILL);
                outcome.replay += "; run " + std::to_string(round + 1) + " killed after " +
                                  std::to_string(lines) + " lines and " + std::to_string(pause) +
                                  " us";
                const ProcessResult r = child.Finish();
                // An exit code of -1 is taken as death by the kill. Any other code means the child
                // finished before the kill landed, and that must be a clean 0.
                if (r.exitCode == -1) {
                    ++outcome.kills;
                    if (afterKill) {
                        afterKill(outcome.kills);
                        // A fatal assertion inside afterKill ends the whole loop at once.
                        if (HasFatalFailure()) {
                            return;
                        }
                    }
                    continue;
                }
                ASSERT_EQ(r.exitCode, 0) << r.err;
                ++outcome.finishedRuns;
                continue;
            }
        }
        // Once the kill budget is spent, or the line count is not reached within 30 seconds, the
        // run is left to finish and must exit 0.
        const ProcessResult r = child.Finish();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ++outcome.finishedRuns;
    }
}

}  // namespace tidewell::testing

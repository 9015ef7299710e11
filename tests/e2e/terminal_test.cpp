// tidewell-collect on a terminal: a pseudo-terminal stands in for one, and the collector's
// standard error is read from its other side until the collector closes it.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "tests/e2e/collect_fixture.h"
#include "tests/support/folder.h"
#include "tools/fakeportal_process.h"

namespace tidewell::testing {
namespace {

class TerminalTest : public CollectorTest {
  protected:
    struct Screen {
        std::string bytes;  // all the terminal received
        int status = -1;
    };

    // seen runs after every read with all received so far.
    Screen onTerminal(const tools::FakePortalProcess& portal, std::vector<std::string> args,
                      const std::function<void(const std::string&, pid_t)>& seen = {}) {
        // The collector's path goes first so that execv runs it as argv[0], and its output goes
        // under work_/out so each test's files stay inside the fixture's work folder.
        args.insert(args.begin(), {TIDEWELL_COLLECT_PATH, "--save-dir", (work_ / "out").string()});
        // The environment strings are built before the fork, so the child only hands out pointers
        // into strings that already exist.
        const std::vector<std::string> vars = env(portal);
        // The pseudo-terminal gets a fixed window of 24 rows and 200 columns, so what the
        // collector is given does not depend on the terminal that runs the tests.
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 200;
        int master = -1;
        // In the child, forkpty returns 0 with the other side of the pseudo-terminal as its
        // standard streams and controlling terminal; in the parent it returns the child's pid and
        // puts the reading side in master.
        const pid_t child = forkpty(&master, nullptr, nullptr, &size);
        if (child == 0) {
            for (const std::string& var : vars) {
                // putenv keeps the pointer it is given rather than a copy, and vars stays alive in
                // the child until execv replaces the process.
                putenv(const_cast<char*>(var.c_str()));
            }
            std::vector<char*> argv;
            for (std::string& arg : args) {
                // args is taken by value, so these are this call's own strings, and data() gives
                // the non-const char* that execv's argv needs.
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // This is reached only when execv fails; _exit leaves without the parent's exit
            // handlers, and the run then reports status 127.
            _exit(127);
        }
        Screen screen;
        if (child < 0) {
            ADD_FAILURE() << "forkpty failed";
            return screen;
        }
        // Read until the last holder of the terminal's other side is gone (EIO).
        char buffer[4096];
        // read returns 0, or fails with EIO, once no process holds the child's side any longer,
        // which also covers the collector's own children.
        for (;;) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) {
                screen.bytes.append(buffer, static_cast<size_t>(got));
                if (seen) {
                    // The callback gets everything received so far rather than the new chunk, so
                    // text split across two reads is still found; the pid lets it signal the
                    // collector.
                    seen(screen.bytes, child);
                }
            } else if (got < 0 && errno == EINTR) {
                // A read cut short by a signal is tried again instead of ending the screen early.
                continue;
            } else {
                break;
            }
        }
        close(master);
        int status = 0;
        // The child is reaped only after reading ends, so its exit status is ready without
        // blocking for long.
        waitpid(child, &status, 0);
        // A normal exit keeps its code and a death by signal is moved above any exit code: exit 0
        // gives 0, death by signal 9 gives 1009.
        screen.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        return screen;
    }
};

// One thread of 200 pages: the status line is rewritten after a carriage return instead of taking
// a new line each time.
TEST_F(TerminalTest, OneStatusLineIsRedrawnInPlace) {
    const tools::FakePortalProcess portal;
    const Screen screen =
        onTerminal(portal, {"--delay", "0.001", writeList({ViewerAddress("gen-20000-1")})});
    ASSERT_EQ(screen.status, 0) << screen.bytes.substr(0, 2000);

    // 200 pages and the empty one that ends the thread, yet only the end message and the
    // summary have lines of their own.
    const auto newlines = std::count(screen.bytes.begin(), screen.bytes.end(), '\n');
    EXPECT_LT(newlines, 20) << screen.bytes.substr(0, 2000);
    // At least one carriage return per page, since each redraw starts at the beginning of the
    // line.
    EXPECT_GE(std::count(screen.bytes.begin(), screen.bytes.end(), '\r'), 200);
    EXPECT_EQ(screen.bytes.find("页："), std::string::npos);

    // Each pattern is searched anywhere in the output, and its label names the missing piece when
    // a search fails.
    const struct {
        const char* what;
        std::string pattern;
    } expected[] = {
        {"the page total", R"(\r0/1 addresses \| pages 1 of 200 \| [0-9]+ kept \|)"},
        {"a later page", R"(pages 150 of 200 )"},
        {"requests a second", R"( [0-9]+\.[0-9] req/s )"},
        {"a finish time", R"(\| finish ~[0-2][0-9]:[0-5][0-9])"},
        {"the page pause", R"(\| pause after a page\x1b\[K)"},
        {"the line cleared before the end message", "\r\x1b\\[K.*采集完成！"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.what);
        EXPECT_TRUE(std::regex_search(screen.bytes, std::regex(e.pattern)))
            << screen.bytes.substr(0, 2000);
    }
}

TEST_F(TerminalTest, WaitsBeforeRetriesSayHowLong) {
    const struct {
        std::string fault;
        std::string shown;
    } cases[] = {
        {"status=503@gen-300-1#2", "| retry in 1.0s\x1b[K"},
        {"status=429,retry-after=7@gen-300-1#2", "| retry in 7.0s\x1b[K"},
        {"code=3@gen-300-1#3", "| retry in 1.0s\x1b[K"},
    };
    skipWaits();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const tools::FakePortalProcess portal({"--fault", c.fault});
        const Screen screen =
            onTerminal(portal, {"--delay", "0", writeList({ViewerAddress("gen-300-1")})});
        EXPECT_EQ(screen.status, 0);
        EXPECT_NE(screen.bytes.find(c.shown), std::string::npos) << screen.bytes;
        EXPECT_EQ(screen.bytes.find("pause after a page"), std::string::npos) << screen.bytes;
        // Each case starts with an empty output folder, so files from the previous case cannot
        // affect the next run.
        std::filesystem::remove_all(work_ / "out");
    }
}

TEST_F(TerminalTest, TheStopsLineStandsOnItsOwn) {
    const tools::FakePortalProcess portal;
    // The callback runs after every read, so this flag keeps SIGINT from being sent more than
    // once.
    bool signalled = false;
    const Screen screen =
        onTerminal(portal, {"--delay", "30", writeList({ViewerAddress("gen-300-1")})},
                   [&signalled](const std::string& bytes, pid_t child) {
                       if (!signalled && bytes.find("pause after a page") != std::string::npos) {
                           signalled = true;
                           kill(child, SIGINT);
                       }
                   });
    // The collector is expected to catch SIGINT and exit with 128 plus the signal number; had it
    // been killed by the signal, onTerminal would report 1000 plus the number instead.
    EXPECT_EQ(screen.status, 128 + SIGINT) << screen.bytes;
    // The stop message follows a cleared line and ends with CR LF, and a carriage return follows
    // it, so it keeps a line of its own while redraws go on below it; the literal goes through the
    // local encoding and back to UTF-8 before the comparison.
    EXPECT_NE(screen.bytes.find("\r\x1b[K" +
                                platform::utf8FromLocal(platform::local("正在停止..")) + "\r\n\r"),
              std::string::npos)
        << screen.bytes;
}

TEST_F(TerminalTest, QuietShowsNoStatusLine) {
    const tools::FakePortalProcess portal;
    const Screen screen =
        onTerminal(portal, {"--quiet", "--delay", "0", writeList({ViewerAddress("gen-300-1")})});
    ASSERT_EQ(screen.status, 0);
    EXPECT_EQ(screen.bytes.find("addresses"), std::string::npos) << screen.bytes;
    // Besides the status text, no erase-to-end-of-line escape is sent at all.
    EXPECT_EQ(screen.bytes.find("\x1b[K"), std::string::npos) << screen.bytes;
}

}  // namespace
}  // namespace tidewell::testing

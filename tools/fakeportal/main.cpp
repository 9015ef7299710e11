// tidewell-fakeportal: a local stand-in for the news portal (comment service and article pages).

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <thread>

#include "platform/files.h"
#include "tools/fakeportal/fault.h"
#include "tools/fakeportal/fixture_file.h"
#include "tools/fakeportal/options.h"
#include "tools/fakeportal/portal.h"
#include "tools/fakeportal/request_log.h"
#include "tools/fakeportal/server.h"

namespace fp = tidewell::fakeportal;

namespace {

// Prints the message on standard error and hands back the exit code, so a caller can return it
// directly.
int fail(const std::string& message, int code) {
    std::cerr << "tidewell-fakeportal: " << message << "\n";
    return code;
}

// Waits for SIGTERM or SIGINT, for the time limit, or for the server to end on its own.
void waitForEnd(const sigset_t& signals, const std::optional<double>& limitSeconds,
                const std::atomic<bool>& serverEnded) {
    // A monotonic clock keeps the time limit unaffected by changes to the wall clock.
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (!serverEnded) {
        // The server's end is noticed only between slices, so at most about 200 ms late.
        timespec slice{0, 200'000'000};
        if (limitSeconds) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const double left = *limitSeconds - (static_cast<double>(now.tv_sec - start.tv_sec) +
                                                 (now.tv_nsec - start.tv_nsec) / 1e9);
            if (left <= 0) {
                return;
            }
            // The last slice is cut to the time left, plus 1 ns so that truncation cannot make it
            // zero.
            if (left < 0.2) {
                slice.tv_nsec = static_cast<long>(left * 1e9) + 1;
            }
        }
        // sigtimedwait returns the signal number when SIGTERM or SIGINT arrives and -1 on timeout
        // or interruption, so only a signal ends the wait here.
        if (sigtimedwait(&signals, nullptr, &slice) > 0) {
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Signals are taken by sigtimedwait in this thread only; every thread started later
    // inherits the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    std::string error;
    auto options = fp::parseOptions(arguments, error);
    if (!options) {
        return fail(error + " (see --help)", 2);
    }
    if (options->help) {
        std::cout << fp::usageText();
        return 0;
    }

    std::vector<fp::Thread> threads;
    // A fixtures folder given explicitly must load; the default folder is read only when it
    // exists.
    if (options->fixturesGiven || tidewell::platform::isDirectory(options->fixtures)) {
        auto loaded = fp::loadFixtureFolder(options->fixtures, error);
        if (!loaded) {
            return fail(error, 2);
        }
        threads = std::move(*loaded);
    }

    // Command-line faults come first, so a matching fixture fault overrides them in decide, except
    // for latencies, which add up.
    std::vector<fp::Fault> faults = options->faults;
    for (const auto& thread : threads) {
        faults.insert(faults.end(), thread.faults.begin(), thread.faults.end());
    }
    fp::FaultPlan plan(std::move(faults));

    std::unique_ptr<fp::RequestLog> log;
    if (!options->logFile.empty()) {
        log = std::make_unique<fp::RequestLog>(options->logFile, options->logTimes);
        if (!log->isOpen()) {
            return fail(options->logFile + ": cannot be written", 2);
        }
    }

    fp::PortalSettings settings;
    settings.commentHost = options->commentHost;
    settings.newsHost = options->newsHost;
    settings.pastEnd = options->repeatLastPage ? fp::PastEnd::RepeatLast : fp::PastEnd::EmptyList;
    fp::Portal portal(settings, std::move(threads));

    fp::PortalServer server(portal, plan, log.get(), options->threads);
    const int port = server.bind(options->port);
    if (port < 0) {
        return fail("cannot listen on 127.0.0.1:" + std::to_string(options->port), 1);
    }
    std::printf("listening on 127.0.0.1:%d\n", port);
    // Flushed at once, because standard output into a pipe is fully buffered and a waiting reader
    // would not see the line otherwise.
    std::fflush(stdout);

    std::atomic<bool> serverEnded = false;
    // serverEnded lets waitForEnd return when run ends on its own.
    std::thread serving([&] {
        server.run();
        serverEnded = true;
    });
    waitForEnd(signals, options->exitAfterSeconds, serverEnded);
    // stop comes before join, so a server that is still running is told to end before this thread
    // waits for it.
    server.stop();
    serving.join();
    return 0;
}

// Several threads at once against a portal that takes its time, and the request rate kept.
// tidewell-fakeportal answers every request after 20 ms (--fault latency=20); the list holds
// 32 threads of 5 pages (gen-450-<seed>: four pages of 100, one of 50, then the empty page
// that ends the thread: 6 requests a thread).
//   Jobs: tidewell-collect --jobs 1 and --jobs 8 in alternating turns; the wall times and their
//         ratio (target: --jobs 8 at most 0.18 of --jobs 1).
//   Rate: --jobs 8 --max-rate 50 over the same list; from the stand-in's log, with the time each
//         request came, the most requests in any one-second window (target at most 50).
// Against a stand-in 80 ms away (--fault latency=80), long threads read on every connection:
//   AheadList: 40 threads of 500 to 30 000 comments (the longest, 301 requests, in the middle of
//         the list) with --jobs 8; the wall time against the most the eight connections allow:
//         requests x 80 ms / 8, or the longest thread's first page plus its share of the eight
//         connections, whichever is larger (target at most 1.05 of it).
//   AheadOne: one thread of 200 000 comments (2 001 requests) with --jobs 8, against
//         2 000 x 80 ms / 8 (target at most 1.10 of it).
//   AheadRate: the 40 threads with --jobs 8 --max-rate 20, against requests / 20 per second
//         (target at most 1.02 of it).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tools/fakeportal_process.h"

namespace {

using namespace tidewell;

constexpr int kThreads = 32;

std::vector<std::string> thirtyTwoThreads() {
    std::vector<std::string> newsids;
    for (int seed = 1; seed <= kThreads; ++seed) {
        newsids.push_back("gen-450-" + std::to_string(seed));
    }
    return newsids;
}

constexpr double kFarLatencyMs = 80;
constexpr int kFarJobs = 8;

// Comments of each of the 40 threads: 5 to 78 pages, the last one part full, and one thread of
// 300 full pages in the middle.
std::vector<long long> fortyThreadSizes() {
    std::vector<long long> sizes;
    for (int k = 0; k < 39; ++k) {
        sizes.push_back((5 + k * 192 / 100) * 100LL - 37);
    }
    sizes.insert(sizes.begin() + 20, 30000);
    return sizes;
}

// The requests of a thread: its pages and the empty one after them.
long long requestsOf(long long comments) {
    return (comments + 99) / 100 + 1;
}

std::vector<std::string> fortyThreads() {
    std::vector<std::string> newsids;
    int seed = 100;
    for (const long long comments : fortyThreadSizes()) {
        newsids.push_back("gen-" + std::to_string(comments) + "-" + std::to_string(++seed));
    }
    return newsids;
}

class Collector {
  public:
    explicit Collector(const std::vector<std::string>& newsids = thirtyTwoThreads())
        : folder_("jobs-bench") {
        std::string list;
        for (const std::string& newsid : newsids) {
            list += bench::viewerAddress(newsid) + "\n";
        }
        bench::writeTextFile(folder_.path() + "list.txt", list);
    }
    bench::ChildUsage run(const std::vector<std::string>& options) const {
        std::filesystem::remove_all(folder_.path() + "out/");
        std::vector<std::string> args = {"--quiet", "--save-dir", folder_.path() + "out/"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(folder_.path() + "list.txt");
        return bench::runChild(TIDEWELL_COLLECT_PATH, args);
    }

  private:
    bench::ScratchFolder folder_;
};

// The times (seconds) at the start of the log lines from line `from` on.
std::vector<double> loggedTimes(const std::string& log, size_t from) {
    std::vector<double> times;
    std::ifstream in(log);
    size_t n = 0;
    for (std::string line; std::getline(in, line); ++n) {
        if (n >= from) {
            times.push_back(std::strtod(line.c_str(), nullptr));
        }
    }
    return times;
}

size_t logLines(const std::string& log) {
    return loggedTimes(log, 0).size();
}

// The most times that fall into one window [t, t + 1 s).
size_t busiestSecond(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    size_t most = 0;
    size_t first = 0;
    for (size_t last = 0; last < times.size(); ++last) {
        while (times[last] - times[first] >= 1.0) {
            ++first;
        }
        most = std::max(most, last - first + 1);
    }
    return most;
}

struct Portal {
    bench::ScratchFolder folder{"jobs-bench-log"};
    std::string log = folder.path() + "requests.log";
    tools::FakePortalProcess process{{"--fault", "latency=20", "--log", log, "--log-times"}};
};

void BM_Jobs(benchmark::State& state, Portal* portal) {
    bench::useProxy(portal->process.proxyUrl());
    static int turn = 0;
    Collector collector;
    for (auto _ : state) {
        bench::ChildUsage one;
        bench::ChildUsage eight;
        if (turn++ % 2 == 0) {
            one = collector.run({"--jobs", "1"});
            eight = collector.run({"--jobs", "8"});
        } else {
            eight = collector.run({"--jobs", "8"});
            one = collector.run({"--jobs", "1"});
        }
        if (one.exitStatus != 0 || eight.exitStatus != 0) {
            state.SkipWithError("a run did not finish well");
            return;
        }
        state.SetIterationTime(eight.wallSeconds);
        state.counters["jobs1_ms"] = one.wallSeconds * 1000;
        state.counters["jobs8_ms"] = eight.wallSeconds * 1000;
        state.counters["ratio"] = eight.wallSeconds / one.wallSeconds;
    }
}

void BM_Rate(benchmark::State& state, Portal* portal) {
    bench::useProxy(portal->process.proxyUrl());
    Collector collector;
    for (auto _ : state) {
        const size_t before = logLines(portal->log);
        const bench::ChildUsage run = collector.run({"--jobs", "8", "--max-rate", "50"});
        const std::vector<double> times = loggedTimes(portal->log, before);
        if (run.exitStatus != 0 || times.size() != kThreads * 6) {
            state.SkipWithError("the run did not make its requests");
            return;
        }
        state.SetIterationTime(run.wallSeconds);
        const auto [first, last] = std::minmax_element(times.begin(), times.end());
        state.counters["requests"] = static_cast<double>(times.size());
        state.counters["busiest_second"] = static_cast<double>(busiestSecond(times));
        state.counters["mean_per_s"] = static_cast<double>(times.size() - 1) / (*last - *first);
    }
}

struct FarPortal {
    bench::ScratchFolder folder{"jobs-bench-far-log"};
    std::string log = folder.path() + "requests.log";
    tools::FakePortalProcess process{{"--fault", "latency=80", "--log", log, "--log-times"}};
};

// One collection against the far stand-in; bound_ms is the least time its requests can take
// over the run's connections, or 0 when the run failed.
void farRun(benchmark::State& state, FarPortal* portal, const std::vector<std::string>& newsids,
            const std::vector<std::string>& options, double boundMs) {
    bench::useProxy(portal->process.proxyUrl());
    Collector collector(newsids);
    for (auto _ : state) {
        const size_t before = logLines(portal->log);
        const bench::ChildUsage run = collector.run(options);
        const size_t requests = logLines(portal->log) - before;
        if (run.exitStatus != 0) {
            state.SkipWithError("the run did not finish well");
            return;
        }
        const double bound = boundMs > 0 ? boundMs : static_cast<double>(requests) * 1000 / 20;
        state.SetIterationTime(run.wallSeconds);
        state.counters["requests"] = static_cast<double>(requests);
        state.counters["wall_ms"] = run.wallSeconds * 1000;
        state.counters["bound_ms"] = bound;
        state.counters["ratio"] = run.wallSeconds * 1000 / bound;
    }
}

void BM_AheadList(benchmark::State& state, FarPortal* portal) {
    long long requests = 0;
    long long longest = 0;
    for (const long long comments : fortyThreadSizes()) {
        requests += requestsOf(comments);
        longest = std::max(longest, requestsOf(comments));
    }
    const double bound =
        std::max(static_cast<double>(requests) * kFarLatencyMs / kFarJobs,
                 kFarLatencyMs + static_cast<double>(longest - 1) * kFarLatencyMs / kFarJobs);
    farRun(state, portal, fortyThreads(), {"--jobs", std::to_string(kFarJobs)}, bound);
}

void BM_AheadOne(benchmark::State& state, FarPortal* portal) {
    farRun(state, portal, {"gen-200000-1"}, {"--jobs", std::to_string(kFarJobs)},
           2000 * kFarLatencyMs / kFarJobs);
}

void BM_AheadRate(benchmark::State& state, FarPortal* portal) {
    farRun(state, portal, fortyThreads(), {"--jobs", std::to_string(kFarJobs), "--max-rate", "20"},
           0);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    {
        Portal portal;
        FarPortal far;
        bench::useProxy(portal.process.proxyUrl());
        // The stand-in makes each page on its first request: one unmeasured run.
        if (Collector().run({"--jobs", "8"}).exitStatus != 0) {
            std::fprintf(stderr, "jobs_bench: the stand-in did not serve the threads\n");
            return 1;
        }
        bench::useProxy(far.process.proxyUrl());
        if (Collector(fortyThreads()).run({"--jobs", "8"}).exitStatus != 0 ||
            Collector({"gen-200000-1"}).run({"--jobs", "8"}).exitStatus != 0) {
            std::fprintf(stderr, "jobs_bench: the far stand-in did not serve the threads\n");
            return 1;
        }
        bench::wholeRuns(
            benchmark::RegisterBenchmark("Jobs/32x5pages/latency-20ms", BM_Jobs, &portal), 5);
        bench::wholeRuns(
            benchmark::RegisterBenchmark("Rate/32x5pages/jobs-8/max-rate-50", BM_Rate, &portal), 3);
        bench::wholeRuns(benchmark::RegisterBenchmark("AheadList/40threads/latency-80ms/jobs-8",
                                                      BM_AheadList, &far),
                         3);
        bench::wholeRuns(benchmark::RegisterBenchmark("AheadOne/gen-200000-1/latency-80ms/jobs-8",
                                                      BM_AheadOne, &far),
                         3);
        bench::wholeRuns(
            benchmark::RegisterBenchmark("AheadRate/40threads/latency-80ms/jobs-8/max-rate-20",
                                         BM_AheadRate, &far),
            1);
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}

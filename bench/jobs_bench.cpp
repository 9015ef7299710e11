// Several threads at once against a portal that takes its time, and the request rate kept.
// tidewell-fakeportal answers every request after 20 ms (--fault latency=20); the list holds
// 32 threads of 5 pages (gen-450-<seed>: four pages of 100, one of 50, then the empty page
// that ends the thread: 6 requests a thread).
//   Jobs: tidewell-collect --jobs 1 and --jobs 8 in alternating turns; the wall times and their
//         ratio (target: --jobs 8 at most 0.18 of --jobs 1).
//   Rate: --jobs 8 --max-rate 50 over the same list; from the stand-in's log, with the time each
//         request came, the most requests in any one-second window (target at most 50).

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

class Collector {
  public:
    Collector() : folder_("jobs-bench") {
        std::string list;
        for (int seed = 1; seed <= kThreads; ++seed) {
            list += bench::viewerAddress("gen-450-" + std::to_string(seed)) + "\n";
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
    (void)portal;
}

void BM_Rate(benchmark::State& state, Portal* portal) {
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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    {
        Portal portal;
        bench::useProxy(portal.process.proxyUrl());
        // The stand-in makes each page on its first request: one unmeasured run.
        if (Collector().run({"--jobs", "8"}).exitStatus != 0) {
            std::fprintf(stderr, "jobs_bench: the stand-in did not serve the threads\n");
            return 1;
        }
        bench::wholeRuns(
            benchmark::RegisterBenchmark("Jobs/32x5pages/latency-20ms", BM_Jobs, &portal), 5);
        bench::wholeRuns(
            benchmark::RegisterBenchmark("Rate/32x5pages/jobs-8/max-rate-50", BM_Rate, &portal), 3);
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}

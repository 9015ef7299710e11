// tidewell-collect over long address lists: what a list costs as it grows. The list holds
// addresses of article pages the stand-in does not know (http://NEWS/gn/nothing-N.html, one a
// line), answered with 404 at once, so nearly all the time is the collector's own work per
// address: fetch, failure, and with the archive the address's records. Each list runs once,
// with --no-archive and with the archive (one commit to disk an address); reported: the peak
// resident memory (wait4 ru_maxrss) and the wall and CPU time per address. Time per address
// should not grow with the list, nor memory with it beyond what the run's result keeps of each
// address (the end message names every failed address).
//
// Lists: 1 000 and 1 000 000 lines without the archive; 1 000 and 100 000 with it (a commit to
// disk an address makes a million addresses take hours on a disk that waits for each).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "tidewell_config.h"
#include "tools/fakeportal_process.h"

namespace {

using namespace tidewell;

class LongList {
  public:
    explicit LongList(int lines) : lines_(lines), folder_("list-bench") {
        std::FILE* file = std::fopen((folder_.path() + "list.txt").c_str(), "wb");
        if (file == nullptr) {
            return;
        }
        for (int i = 1; i <= lines; ++i) {
            std::fprintf(file, "http://" TIDEWELL_NEWS_HOST "/gn/nothing-%d.html\n", i);
        }
        std::fclose(file);
    }
    bench::ChildUsage collect(bool archive) const {
        bench::ScratchFolder out("list-bench-out");
        std::vector<std::string> args = {"--quiet", "--save-dir", out.path()};
        if (!archive) {
            args.push_back("--no-archive");
        }
        args.push_back(folder_.path() + "list.txt");
        return bench::runChild(TIDEWELL_COLLECT_PATH, args);
    }
    int lines() const { return lines_; }

  private:
    int lines_;
    bench::ScratchFolder folder_;
};

void BM_LongList(benchmark::State& state, int lines, bool archive) {
    const LongList list(lines);
    for (auto _ : state) {
        const bench::ChildUsage run = list.collect(archive);
        // Every address fails: status 1 is the run going as it should.
        if (run.exitStatus != 1) {
            state.SkipWithError("the run did not end with its addresses failed");
            return;
        }
        state.SetIterationTime(run.wallSeconds);
        state.counters["peak_rss_mib"] = run.peakResidentMiB;
        state.counters["wall_us_per_address"] = run.wallSeconds * 1e6 / lines;
        state.counters["cpu_us_per_address"] = run.cpuSeconds * 1e6 / lines;
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    {
        tools::FakePortalProcess portal;
        bench::useProxy(portal.proxyUrl());
        for (const auto& [lines, archive] : std::vector<std::pair<int, bool>>{
                 {1000, false}, {1000000, false}, {1000, true}, {100000, true}}) {
            const std::string name = "LongList/" + std::to_string(lines) + "-lines/" +
                                     (archive ? "archive" : "no-archive");
            bench::wholeRuns(
                benchmark::RegisterBenchmark(name.c_str(), BM_LongList, lines, archive), 1);
        }
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}

// The collector over one long thread: gen-20000-1 of tidewell-fakeportal (20 000 comments on
// 200 pages) collected with no page pause into one output file.
//
// CollectInProcess runs the collection engine in this process with its live fetcher and takes the
// CPU time of the calling thread (getrusage(RUSAGE_THREAD)) before and after. libcurl works in that
// same thread (one multi handle, no worker threads), so the difference is the collector's whole
// CPU: fetching, parsing, filtering, rendering, comparing pages and writing the file, without
// the time spent waiting for replies. cpu_us_per_page divides it by the thread's 200 pages;
// the target is at most 60 us. CollectInProcess/.../archive does the same while recording into
// the folder's archive as tidewell-collect does; the difference is what recording costs a
// page, without the program's start-up.
//
// CollectorProgram runs tidewell-collect as a child on the same thread and reads its rusage
// through wait4: its CPU per page (start-up included) and its peak resident memory.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/recorded_run.h"
#include "bench/bench_support.h"
#include "collect/collection_engine.h"
#include "collect/observer_list.h"
#include "collect/text_settings.h"
#include "platform/encoding.h"
#include "platform/memory.h"
#include "tools/fakeportal_process.h"

namespace {

using namespace tidewell;

constexpr int kPages = 200;
const std::string kNewsid = "gen-20000-1";

// The file the thread's title names: "生成话题1号：共20000条评论.txt".
std::string outputPath(const bench::ScratchFolder& folder) {
    return folder.path() + platform::utf8FromLocal(platform::local("生成话题1号：共20000条评论")) +
           ".txt";
}

struct InProcessRun {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    int pagesFetched = 0;
    bool failed = false;
};

// With `record`, the run records into the folder's archive through the fetchers and observer
// tidewell-collect puts around its live fetcher; opening the archive is not measured.
InProcessRun collectInProcess(const bench::ScratchFolder& folder, bool record = false) {
    collect::TextSettings settings;
    settings.Set(collect::Setting::AddressList, bench::viewerAddress(kNewsid));
    settings.Set(collect::Setting::SaveDirectory, folder.path());
    settings.Set(collect::Setting::PageDelay, "0");
    InProcessRun run;
    struct PageCounter : collect::RunObserver {
        explicit PageCounter(int& pages) : pages_(pages) {}
        void PageReceived(const collect::PageEvent&) override { ++pages_; }
        int& pages_;
    } counter(run.pagesFetched);
    collect::ObserverList observer;
    observer.Add(counter);
    collect::StopRequest stop;
    archive::RecordedRun recorded(settings, stop, {});
    if (record && (!recorded.Open(archive::ArchiveUse::Record).ok() || !recorded.Begin().ok())) {
        run.failed = true;
        return run;
    }

    const double cpuBefore = bench::threadCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    const collect::RunResult result = recorded.Run(observer);
    run.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    run.cpuSeconds = bench::threadCpuSeconds() - cpuBefore;
    run.failed = !result.failures.empty() || recorded.End(result, false).has_value();
    return run;
}

void collectInProcessMeasured(benchmark::State& state, bool record) {
    bench::ScratchFolder folder("collect-bench");
    double cpu = 0;
    double wall = 0;
    long lines = 0;
    for (auto _ : state) {
        folder.clear();
        const InProcessRun run = collectInProcess(folder, record);
        lines = bench::countLines(outputPath(folder));
        if (run.failed || run.pagesFetched != kPages + 1 || lines <= 0) {
            state.SkipWithError("the thread was not collected whole");
            return;
        }
        state.SetIterationTime(run.wallSeconds);
        cpu += run.cpuSeconds;
        wall += run.wallSeconds;
    }
    const double pages = static_cast<double>(state.iterations()) * kPages;
    state.counters["cpu_us_per_page"] = cpu / pages * 1e6;
    state.counters["pages_per_s"] = pages / wall;
    state.counters["lines_written"] = static_cast<double>(lines);
}

void BM_CollectInProcess(benchmark::State& state) {
    collectInProcessMeasured(state, false);
}

void BM_CollectInProcessRecording(benchmark::State& state) {
    collectInProcessMeasured(state, true);
}

// tidewell-collect as a child over one thread, recording into its archive or not; its CPU per
// page (start-up included), peak memory and, with the archive, the archive's size against the
// text files it wrote.
void runCollector(benchmark::State& state, const std::string& newsid, int pages, bool archive) {
    bench::ScratchFolder folder("collect-bench-child");
    const std::string list = folder.path() + "list.txt";
    const std::string saveDir = folder.path() + "out/";
    bench::writeTextFile(list, bench::viewerAddress(newsid) + "\n");
    double cpu = 0;
    double wall = 0;
    double peak = 0;
    double archiveRatio = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(saveDir);
        std::vector<std::string> args = {"--quiet", "--delay", "0", "--save-dir", saveDir, list};
        if (!archive) {
            args.insert(args.begin(), "--no-archive");
        }
        const bench::ChildUsage used = bench::runChild(TIDEWELL_COLLECT_PATH, args);
        if (used.exitStatus != 0) {
            state.SkipWithError("tidewell-collect failed");
            return;
        }
        state.SetIterationTime(used.wallSeconds);
        cpu += used.cpuSeconds;
        wall += used.wallSeconds;
        peak = std::max(peak, used.peakResidentMiB);
        double text = 0;
        double stored = 0;
        for (const auto& entry : std::filesystem::directory_iterator(saveDir)) {
            const auto size = static_cast<double>(entry.file_size());
            (entry.path().filename().string().starts_with("tidewell-archive") ? stored : text) +=
                size;
        }
        archiveRatio = text > 0 ? stored / text : 0;
    }
    const double total = static_cast<double>(state.iterations()) * pages;
    state.counters["cpu_us_per_page"] = cpu / total * 1e6;
    state.counters["pages_per_s"] = total / wall;
    state.counters["peak_rss_mib"] = peak;
    state.counters["archive_to_text"] = archiveRatio;
}

void BM_CollectorWithoutArchive(benchmark::State& state) {
    runCollector(state, kNewsid, kPages, false);
}

void BM_ArchiveOfFiftyThousand(benchmark::State& state) {
    runCollector(state, "gen-50000-1", 500, true);
}

void BM_MillionComments(benchmark::State& state) {
    runCollector(state, "gen-1000000-1", 10000, true);
}

void BM_CollectorProgram(benchmark::State& state) {
    runCollector(state, kNewsid, kPages, true);
}

void registerAll() {
    for (auto [name, run] :
         {std::pair{"CollectInProcess/gen-20000-1", &BM_CollectInProcess},
          std::pair{"CollectInProcess/gen-20000-1/archive", &BM_CollectInProcessRecording},
          std::pair{"CollectorProgram/gen-20000-1", &BM_CollectorProgram},
          std::pair{"CollectorProgram/gen-20000-1/no-archive", &BM_CollectorWithoutArchive}}) {
        bench::wholeRuns(benchmark::RegisterBenchmark(name, run), 5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // As tidewell-collect and the desktop program do.
    platform::keepFreedMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    tools::FakePortalProcess portal;
    bench::useProxy(portal.proxyUrl());
    {
        // The stand-in makes each generated page on its first request; one run fills its cache.
        bench::ScratchFolder warmUp("collect-bench-warm-up");
        collectInProcess(warmUp);
    }
    registerAll();
    benchmark::RegisterBenchmark("ArchiveSize/gen-50000-1", BM_ArchiveOfFiftyThousand)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    benchmark::RegisterBenchmark("PeakMemory/gen-1000000-1", BM_MillionComments)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

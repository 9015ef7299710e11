// The headless collector against the least any collector must do, in one run on this machine.
// tidewell-fakeportal serves gen-50000-1 (50 000 comments on 500 pages); then, in turns,
//   (a) tidewell-collect collects the thread with no page pause into its file, and
//   (b) a plain libcurl loop fetches the same 500 comment page addresses in order, through the
//       same http_proxy on one kept-alive connection, and drops the bodies.
// Each repetition runs one of each, the order changing from one to the next, so that a busy
// spell of the machine falls on both alike. Reported: both wall times and the ratio a / b
// (target at most 1.3), the CPU of both and its ratio (target at most 1.5; the plain loop's is its
// thread's, the collector's its whole process, start-up included), and the peak resident memory
// of tidewell-collect as wait4 reports it (target under 64 MiB).
//
// The stand-in answers a cached page in well under a tenth of a millisecond, far faster than
// any real portal, so the ratio shows the collector's own work per page against bare loopback
// transfers. For comparison the same pair also runs against a second stand-in that waits 2 ms
// before each reply (--fault latency=2), a fast real server's time, and the collector without
// its archive (--no-archive) against the same loop.
//
// Two floors beside them, for what the CPU ratio can reach at all: tidewell-collect with an
// empty list (its start-up and end, no page), and the plain loop that also cuts each page into
// its comment records, the least use of a page, each against the plain loop's CPU.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "collect/comment_service.h"
#include "tools/fakeportal_process.h"

namespace {

using namespace tidewell;

constexpr int kPages = 500;
const std::string kNewsid = "gen-50000-1";

struct Received {
    size_t bytes = 0;
    std::string body;  // kept only when the pages are cut
    bool keep = false;
};

size_t takeBody(char* data, size_t size, size_t count, void* received) {
    auto* r = static_cast<Received*>(received);
    r->bytes += size * count;
    if (r->keep) {
        r->body.append(data, size * count);
    }
    return size * count;
}

struct PlainRun {
    double wallSeconds = -1;  // negative when a page did not come
    double cpuSeconds = 0;    // of this thread, where libcurl does all its work
};

// The 500 page fetches alone, or (cut) with each page cut into its comment records.
PlainRun plainLoop(bool cut = false) {
    CURL* easy = curl_easy_init();
    Received received;
    received.keep = cut;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &takeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    const collect::ThreadKey key{"gn", kNewsid};
    bool whole = true;
    size_t records = 0;
    const double cpuBefore = bench::threadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (int page = 1; page <= kPages && whole; ++page) {
        const std::string url = collect::CommentPageAddress(key, page);
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        const size_t before = received.bytes;
        received.body.clear();
        long status = 0;
        whole = curl_easy_perform(easy) == CURLE_OK &&
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                status == 200 && received.bytes > before;
        int position = 0;
        for (std::string record = cut ? collect::NextCommentRecord(received.body, position) : "";
             !record.empty(); record = collect::NextCommentRecord(received.body, position)) {
            collect::CommentRecord fields = collect::ParseCommentRecord(record);
            benchmark::DoNotOptimize(fields);
            ++records;
        }
    }
    if (cut && records != static_cast<size_t>(kPages) * 100) {
        whole = false;
    }
    PlainRun run;
    run.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    curl_easy_cleanup(easy);
    run.cpuSeconds = bench::threadCpuSeconds() - cpuBefore;
    if (!whole) {
        run.wallSeconds = -1;
    }
    return run;
}

class Collector {
  public:
    // empty: a list without addresses, for the program's start-up and end alone.
    explicit Collector(bool archive = true, bool empty = false)
        : folder_("end-to-end-bench"), archive_(archive) {
        bench::writeTextFile(list(), empty ? "\n" : bench::viewerAddress(kNewsid) + "\n");
    }
    bench::ChildUsage run() const {
        std::filesystem::remove_all(saveDir());
        std::vector<std::string> args = {"--quiet",    "--delay", "0",
                                         "--save-dir", saveDir(), list()};
        if (!archive_) {
            args.insert(args.begin(), "--no-archive");
        }
        return bench::runChild(TIDEWELL_COLLECT_PATH, args);
    }

  private:
    std::string list() const { return folder_.path() + "list.txt"; }
    std::string saveDir() const { return folder_.path() + "out/"; }
    bench::ScratchFolder folder_;
    bool archive_;
};

void BM_EndToEnd(benchmark::State& state, const tools::FakePortalProcess* portal, bool archive) {
    static int turn = 0;
    bench::useProxy(portal->proxyUrl());
    Collector collector(archive);
    for (auto _ : state) {
        bench::ChildUsage collected;
        PlainRun plain;
        if (turn++ % 2 == 0) {
            collected = collector.run();
            plain = plainLoop();
        } else {
            plain = plainLoop();
            collected = collector.run();
        }
        if (collected.exitStatus != 0 || plain.wallSeconds <= 0) {
            state.SkipWithError("the thread did not come whole");
            return;
        }
        state.SetIterationTime(collected.wallSeconds);
        state.counters["collector_ms"] = collected.wallSeconds * 1000;
        state.counters["plain_ms"] = plain.wallSeconds * 1000;
        state.counters["ratio"] = collected.wallSeconds / plain.wallSeconds;
        state.counters["peak_rss_mib"] = collected.peakResidentMiB;
        state.counters["collector_cpu_ms"] = collected.cpuSeconds * 1000;
        state.counters["plain_cpu_ms"] = plain.cpuSeconds * 1000;
        state.counters["cpu_ratio"] =
            plain.cpuSeconds > 0 ? collected.cpuSeconds / plain.cpuSeconds : 0;
    }
}

// The floors: CPU of tidewell-collect with nothing to collect, and of the plain loop that cuts
// every page into records, each to the CPU of the plain loop in the same repetition.
void BM_Floors(benchmark::State& state, const tools::FakePortalProcess* portal) {
    bench::useProxy(portal->proxyUrl());
    Collector nothing(true, true);
    for (auto _ : state) {
        const bench::ChildUsage started = nothing.run();
        const PlainRun plain = plainLoop();
        const PlainRun cut = plainLoop(true);
        if (started.exitStatus != 0 || plain.wallSeconds <= 0 || cut.wallSeconds <= 0) {
            state.SkipWithError("a floor did not run whole");
            return;
        }
        state.SetIterationTime(started.wallSeconds);
        state.counters["startup_cpu_ms"] = started.cpuSeconds * 1000;
        state.counters["plain_cpu_ms"] = plain.cpuSeconds * 1000;
        state.counters["cut_cpu_ms"] = cut.cpuSeconds * 1000;
        state.counters["startup_to_plain"] = started.cpuSeconds / plain.cpuSeconds;
        state.counters["cut_to_plain"] = cut.cpuSeconds / plain.cpuSeconds;
        state.counters["cut_us_per_page"] = cut.cpuSeconds * 1e6 / kPages;
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    {
        tools::FakePortalProcess portal;
        tools::FakePortalProcess slowPortal({"--fault", "latency=2"});
        // The stand-in makes each page on its first request, and the first start of the
        // collector reads it from disk: one unmeasured round of each.
        for (const tools::FakePortalProcess* p : {&portal, &slowPortal}) {
            bench::useProxy(p->proxyUrl());
            if (plainLoop().wallSeconds < 0 || Collector().run().exitStatus != 0) {
                std::fprintf(stderr, "end_to_end_bench: the stand-in did not serve the thread\n");
                return 1;
            }
        }
        bench::wholeRuns(
            benchmark::RegisterBenchmark("EndToEnd/gen-50000-1", BM_EndToEnd, &portal, true), 7);
        bench::wholeRuns(benchmark::RegisterBenchmark("EndToEnd/gen-50000-1/no-archive",
                                                      BM_EndToEnd, &portal, false),
                         7);
        bench::wholeRuns(benchmark::RegisterBenchmark("EndToEnd/gen-50000-1/latency-2ms",
                                                      BM_EndToEnd, &slowPortal, true),
                         3);
        bench::wholeRuns(
            benchmark::RegisterBenchmark("EndToEnd/gen-50000-1/floors", BM_Floors, &portal), 7);
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}

// tidewell-collect over long address lists: what a list costs as it grows. The list holds
// addresses of article pages the stand-in does not know (http://NEWS/gn/nothing-N.html, one a
// line), answered with 404 at once, so nearly all the time is the collector's own work per
// address: fetch, failure, and with the archive the address's records. Each list runs once,
// with --no-archive and with the archive (one commit to disk an address); reported: the peak
// resident memory (wait4 ru_maxrss) and the wall and CPU time per address. Neither time per
// address nor memory should grow with the list: the end message names every failed address,
// and the failures past the first thousand wait in a scratch file. Without the archive the
// list also runs as a user who wants to read what became of every address runs it: a summary
// line an address at the end and a --report file.
//
// Then the run recorded in the archive is taken up again, as a run that stopped at its end:
// --resume reads the run's list from the archive and learns which positions are done, a row
// at a time, and collects nothing; tidewell-archive render replays every address from the
// archive. Both read the list as they go, so their memory does not grow with it either.
//
// Lists: 1 000 and 1 000 000 lines without the archive; 1 000, 100 000 and 1 000 000 with it.
// A commit to disk an address makes the million with the archive the longest run of the
// benchmarks: about half an hour on a disk that takes 1.9 ms an address (with TMPDIR on a
// tmpfs, where a commit waits for no disk, about six minutes).

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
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
    // A run of the list; with the archive, its save folder stays for resume and render. With
    // a report, the run says what became of every address: at its end on standard output, and
    // in the report file.
    bench::ChildUsage collect(bool archive, bool report = false) {
        std::unique_ptr<bench::ScratchFolder> out =
            std::make_unique<bench::ScratchFolder>("list-bench-out");
        std::vector<std::string> args = {"--save-dir", out->path()};
        if (report) {
            args.insert(args.end(), {"--report", out->path() + "report.json"});
        } else {
            args.push_back("--quiet");
        }
        if (!archive) {
            args.push_back("--no-archive");
        }
        args.push_back(folder_.path() + "list.txt");
        bench::ChildUsage used = bench::runChild(TIDEWELL_COLLECT_PATH, args);
        if (archive) {
            recorded_ = std::move(out);
        }
        return used;
    }
    // The recorded run, marked as stopped, resumed: every position is done already.
    bench::ChildUsage resume() {
        if (!recorded_ || !markStopped()) {
            return {};
        }
        return bench::runChild(TIDEWELL_COLLECT_PATH,
                               {"--quiet", "--resume", "--save-dir", recorded_->path()});
    }
    // The recorded run's files written again from the archive.
    bench::ChildUsage render() {
        if (!recorded_) {
            return {};
        }
        bench::ScratchFolder out("list-bench-render");
        return bench::runChild(
            TIDEWELL_ARCHIVE_PATH,
            {"render", archive::Archive::PathIn(recorded_->path()), "--save-dir", out.path()});
    }
    int lines() const { return lines_; }

  private:
    // In a child process of its own: done here, the archive's work would raise this process's
    // peak memory, which the children it spawns later report as their own (they share its
    // memory until exec).
    bool markStopped() {
        const pid_t pid = ::fork();
        if (pid == 0) {
            archive::Result<archive::Archive> opened =
                archive::Archive::Open(archive::Archive::PathIn(recorded_->path()));
            archive::Result<std::vector<archive::RunRecord>> runs =
                opened ? opened->Runs()
                       : archive::Result<std::vector<archive::RunRecord>>(opened.error());
            const bool marked = runs && !runs->empty() &&
                                opened->EndRun(runs->back().id, archive::RunEnding::Stopped).ok();
            ::_exit(marked ? 0 : 1);
        }
        int status = 0;
        while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    int lines_;
    bench::ScratchFolder folder_;
    std::unique_ptr<bench::ScratchFolder> recorded_;
};

enum class Step { NoArchive, Report, Archive, Resume, Render };

void BM_LongList(benchmark::State& state, LongList* list, Step step) {
    for (auto _ : state) {
        const bench::ChildUsage run =
            step == Step::Resume   ? list->resume()
            : step == Step::Render ? list->render()
                                   : list->collect(step == Step::Archive, step == Step::Report);
        // Every address fails (status 1), also as the render replays it; a resumed run has
        // nothing left to collect (status 0).
        if (run.exitStatus != (step == Step::Resume ? 0 : 1)) {
            state.SkipWithError("the run did not end as it should");
            return;
        }
        state.SetIterationTime(run.wallSeconds);
        state.counters["peak_rss_mib"] = run.peakResidentMiB;
        state.counters["wall_us_per_address"] = run.wallSeconds * 1e6 / list->lines();
        state.counters["cpu_us_per_address"] = run.cpuSeconds * 1e6 / list->lines();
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
        struct Row {
            int lines;
            std::vector<Step> steps;
        };
        const Row rows[] = {
            {1000, {Step::NoArchive, Step::Report, Step::Archive, Step::Resume, Step::Render}},
            {1000000, {Step::NoArchive, Step::Report}},
            {100000, {Step::Archive}},
            {1000000, {Step::Archive, Step::Resume, Step::Render}},
        };
        std::vector<std::unique_ptr<LongList>> lists;
        for (const Row& row : rows) {
            lists.push_back(std::make_unique<LongList>(row.lines));
            for (const Step step : row.steps) {
                const char* what = step == Step::NoArchive ? "no-archive"
                                   : step == Step::Report  ? "no-archive-report"
                                   : step == Step::Archive ? "archive"
                                   : step == Step::Resume  ? "archive-resumed"
                                                           : "archive-rendered";
                const std::string name = "LongList/" + std::to_string(row.lines) + "-lines/" + what;
                bench::wholeRuns(benchmark::RegisterBenchmark(name.c_str(), BM_LongList,
                                                              lists.back().get(), step),
                                 1);
            }
        }
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}

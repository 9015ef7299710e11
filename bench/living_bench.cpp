// Threads that go on after they were collected: updating them, the comment index that makes it
// possible, and a watch that keeps many of them current. Every run talks to tidewell-fakeportal
// with no latency, --delay 0.
//   UpdateSweep: 1 000 threads of 150 comments collected by their article addresses; before each
//         repetition 100 of them get 1 to 250 new comments (a fixed spread), then
//         tidewell-collect --update (no list: the archive's addresses) is timed. From the
//         stand-in's log: comment-page requests against the least an update can make (a thread
//         with n new comments needs pages 1 .. floor(n/100)+1; target ratio 1.00) and requests
//         for news pages (an update knows its threads: none).
//   IndexSize: the bytes of the index tables (SQLite's dbstat) against the archive file, for
//         the 1 000 threads above and for gen-1000000-1.
//   Reindex: Archive::Reindex over the replies of gen-1000000-1 (10 000 pages of 100 comments,
//         recorded straight into an archive, no network); comments per second.
//   Watch: 10 000 threads of one comment each, then tidewell-collect --watch --every 10m
//         --idle 30m on virtual time (TIDEWELL_WATCH_CLOCK): every thread is polled at 0, 10 and
//         30 minutes, then the watch ends by itself. Start-up is the time from launch until
//         the first comment-page request reaches the stand-in; CPU per poll is the child's
//         user + system time over the polls (comment-page requests) it made.
//
// The folders are under the system's temporary folder (the big archive takes about 150 MiB).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/sqlite.h"
#include "bench/bench_support.h"
#include "bench/generated_archive.h"
#include "collect/comment_service.h"
#include "tidewell_config.h"
#include "tools/fakeportal/generator.h"
#include "tools/fakeportal/reply_builder.h"
#include "tools/fakeportal_process.h"

namespace {

using namespace tidewell;

constexpr int kUpdateThreads = 1000;
constexpr int kGrownThreads = 100;
constexpr int kWatchThreads = 10000;
constexpr int kWatchPollsEach = 3;  // at 0, 10 and 30 minutes
const std::string kBigNewsid = "gen-1000000-1";
constexpr std::uint64_t kBigComments = 1000000;
constexpr std::uint64_t kPageSize = 100;

struct Portal {
    bench::ScratchFolder folder{"living-bench-log"};
    std::string log = folder.path() + "requests.log";
    tools::FakePortalProcess process{{"--log", log, "--log-times"}};
};

Portal* portal = nullptr;

// What the stand-in logged from line `from` on.
struct Requests {
    long commentPages = 0;
    long newsPages = 0;  // article pages and comment viewers
    std::vector<double> commentPageTimes;
    long lines = 0;  // lines of the whole log, to start from next time
};

Requests requestsSince(long from) {
    const std::string newsHost = "GET http://" TIDEWELL_NEWS_HOST "/";
    Requests seen;
    std::ifstream in(portal->log);
    for (std::string line; std::getline(in, line); ++seen.lines) {
        if (seen.lines < from) {
            continue;
        }
        if (line.find("/page/info") != std::string::npos) {
            ++seen.commentPages;
            seen.commentPageTimes.push_back(std::strtod(line.c_str(), nullptr));
        } else if (line.find(newsHost) != std::string::npos) {
            ++seen.newsPages;
        }
    }
    return seen;
}

long logLines() {
    return requestsSince(0).lines;
}

bench::ChildUsage collect(const std::string& saveDir, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"--quiet", "--delay", "0", "--save-dir", saveDir};
    args.insert(args.end(), options.begin(), options.end());
    return bench::runChild(TIDEWELL_COLLECT_PATH, args);
}

// Collects the addresses into a fresh archive of the folder; false when the run failed.
bool collectAll(const bench::ScratchFolder& folder, const std::vector<std::string>& addresses,
                int jobs) {
    std::string list;
    for (const std::string& address : addresses) {
        list += address + "\n";
    }
    const std::string listFile = folder.path() + "list.txt";
    bench::writeTextFile(listFile, list);
    const bench::ChildUsage used =
        collect(folder.path() + "out/", {"--jobs", std::to_string(jobs), listFile});
    std::remove(listFile.c_str());
    return used.exitStatus == 0;
}

// The new comments of the grown threads: every tenth thread, edges of the 100-comment pages
// first, then a spread over 1 .. 250.
std::vector<int> growthSpread() {
    std::vector<int> counts = {1, 99, 100, 101, 199, 200, 201, 250};
    for (int k = 1; static_cast<int>(counts.size()) < kGrownThreads; ++k) {
        counts.push_back(1 + (k * 37) % 250);
    }
    return counts;
}

std::string grownNewsid(int i) {
    return "gen-150-" + std::to_string((i + 1) * (kUpdateThreads / kGrownThreads));
}

// The 1 000 collected threads, set up once.
const bench::ScratchFolder* updateFolder() {
    static bench::ScratchFolder folder("living-bench-update");
    static const bool ready = [] {
        std::vector<std::string> addresses;
        for (int seed = 1; seed <= kUpdateThreads; ++seed) {
            addresses.push_back("http://" TIDEWELL_NEWS_HOST "/china/gen-150-" +
                                std::to_string(seed) + ".html");
        }
        return collectAll(folder, addresses, 4);
    }();
    return ready ? &folder : nullptr;
}

void BM_UpdateSweep(benchmark::State& state) {
    const bench::ScratchFolder* folder = updateFolder();
    if (folder == nullptr) {
        state.SkipWithError("collecting the 1 000 threads failed");
        return;
    }
    const std::vector<int> counts = growthSpread();
    long least = kUpdateThreads;
    for (const int n : counts) {
        least += n / static_cast<int>(kPageSize);
    }
    for (auto _ : state) {
        for (int i = 0; i < kGrownThreads; ++i) {
            portal->process.control("/control/grow?newsid=" + grownNewsid(i) +
                                    "&count=" + std::to_string(counts[i]));
        }
        const long before = logLines();
        const bench::ChildUsage used = collect(folder->path() + "out/", {"--update"});
        const Requests made = requestsSince(before);
        if (used.exitStatus != 0) {
            state.SkipWithError(
                ("tidewell-collect --update ended with " + std::to_string(used.exitStatus))
                    .c_str());
            return;
        }
        if (made.commentPages < least) {
            // Fewer pages than the new comments fill: the update missed some of them.
            state.SkipWithError(("only " + std::to_string(made.commentPages) +
                                 " comment-page requests of " + std::to_string(least))
                                    .c_str());
            return;
        }
        state.SetIterationTime(used.wallSeconds);
        state.counters["page_requests"] = static_cast<double>(made.commentPages);
        state.counters["least_requests"] = static_cast<double>(least);
        state.counters["ratio"] = static_cast<double>(made.commentPages) / least;
        state.counters["news_requests"] = static_cast<double>(made.newsPages);
        state.counters["wall_ms_per_thread"] = used.wallSeconds * 1000 / kUpdateThreads;
        state.counters["cpu_ms_per_thread"] = used.cpuSeconds * 1000 / kUpdateThreads;
        state.counters["wall_s"] = used.wallSeconds;
        state.counters["cpu_s"] = used.cpuSeconds;
    }
}

// The million-comment thread recorded as a collection would record it.
const bench::ScratchFolder& bigFolder() {
    static bench::ScratchFolder folder("living-bench-big");
    static const bool built = [] {
        bench::RecordGeneratedThread(folder.path(), kBigNewsid, kBigComments);
        return true;
    }();
    (void)built;
    return folder;
}

// Bytes of the index tables by dbstat, and of the archive file; nothing when dbstat is missing.
struct IndexBytes {
    double index = 0;
    double file = 0;
};

std::optional<IndexBytes> indexBytes(const std::string& path) {
    archive::sql::Database db;
    if (db.Open(path, SQLITE_OPEN_READONLY) != SQLITE_OK) {
        return std::nullopt;
    }
    archive::sql::Statement sum(db,
                                "SELECT SUM(pgsize) FROM dbstat WHERE name IN ('threads', "
                                "'comments', 'comment_index') OR name LIKE "
                                "'sqlite_autoindex_threads%' OR name LIKE "
                                "'sqlite_autoindex_comments%'");
    if (sum.Code() != SQLITE_OK || sum.Step() != SQLITE_ROW) {
        return std::nullopt;
    }
    IndexBytes bytes;
    bytes.index = static_cast<double>(sum.ColumnInt(0));
    bytes.file = static_cast<double>(std::filesystem::file_size(path));
    return bytes;
}

void BM_IndexSize(benchmark::State& state, bool big) {
    std::string path;
    if (big) {
        path = archive::Archive::PathIn(bigFolder().path());
    } else if (const bench::ScratchFolder* folder = updateFolder()) {
        path = archive::Archive::PathIn(folder->path() + "out/");
    } else {
        state.SkipWithError("collecting the 1 000 threads failed");
        return;
    }
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const std::optional<IndexBytes> bytes = indexBytes(path);
        if (!bytes) {
            state.SkipWithError("SQLite has no dbstat table here");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        state.counters["index_mib"] = bytes->index / (1 << 20);
        state.counters["archive_mib"] = bytes->file / (1 << 20);
        state.counters["index_pct"] = bytes->index / bytes->file * 100;
    }
}

void BM_Reindex(benchmark::State& state) {
    const std::string path = archive::Archive::PathIn(bigFolder().path());
    for (auto _ : state) {
        archive::Result<archive::Archive> opened = archive::Archive::Open(path);
        if (!opened) {
            state.SkipWithError("the archive does not open");
            return;
        }
        const auto started = std::chrono::steady_clock::now();
        const double cpuBefore = bench::threadCpuSeconds();
        const archive::Status done = opened->Reindex();
        const double cpu = bench::threadCpuSeconds() - cpuBefore;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!done) {
            state.SkipWithError(("Reindex: " + done.error().message).c_str());
            return;
        }
        archive::Result<std::optional<archive::IndexedThread>> thread =
            opened->Thread({"gn", kBigNewsid});
        if (!thread || !*thread || (*thread)->comments != static_cast<std::int64_t>(kBigComments)) {
            state.SkipWithError("the index does not hold the million comments");
            return;
        }
        state.SetIterationTime(wall);
        state.counters["comments_per_s"] = static_cast<double>(kBigComments) / wall;
        state.counters["wall_s"] = wall;
        state.counters["cpu_s"] = cpu;
    }
}

const bench::ScratchFolder* watchFolder() {
    static bench::ScratchFolder folder("living-bench-watch");
    static const bool ready = [] {
        std::vector<std::string> addresses;
        for (int seed = 1; seed <= kWatchThreads; ++seed) {
            addresses.push_back(bench::viewerAddress("gen-1-" + std::to_string(seed)));
        }
        return collectAll(folder, addresses, 8);
    }();
    return ready ? &folder : nullptr;
}

// The waits the watch's virtual clock logged, one a line.
long waitsIn(const std::string& clockFile) {
    std::ifstream in(clockFile);
    long waits = 0;
    for (std::string line; std::getline(in, line);) {
        ++waits;
    }
    return waits;
}

void BM_Watch(benchmark::State& state) {
    const bench::ScratchFolder* folder = watchFolder();
    if (folder == nullptr) {
        state.SkipWithError("collecting the threads to watch failed");
        return;
    }
    const std::string clockFile = folder->path() + "waits.txt";
    for (auto _ : state) {
        std::remove(clockFile.c_str());
        ::setenv("TIDEWELL_WATCH_CLOCK", clockFile.c_str(), 1);
        const long before = logLines();
        const double launched =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        const bench::ChildUsage used =
            collect(folder->path() + "out/", {"--watch", "--every", "10m", "--idle", "30m"});
        ::unsetenv("TIDEWELL_WATCH_CLOCK");
        const Requests made = requestsSince(before);
        if (used.exitStatus != 0 || made.commentPages == 0) {
            state.SkipWithError(
                ("tidewell-collect --watch ended with " + std::to_string(used.exitStatus)).c_str());
            return;
        }
        const std::vector<double>& times = made.commentPageTimes;
        state.SetIterationTime(used.wallSeconds);
        state.counters["polls"] = static_cast<double>(made.commentPages);
        state.counters["polls_expected"] = kWatchThreads * kWatchPollsEach;
        state.counters["news_requests"] = static_cast<double>(made.newsPages);
        state.counters["waits"] = static_cast<double>(waitsIn(clockFile));
        state.counters["startup_ms"] = (times.front() - launched) * 1000;
        if (static_cast<int>(times.size()) >= kWatchThreads) {
            state.counters["first_round_s"] = times[kWatchThreads - 1] - times.front();
        }
        state.counters["cpu_us_per_poll"] = used.cpuSeconds * 1e6 / made.commentPages;
        state.counters["wall_us_per_poll"] = used.wallSeconds * 1e6 / made.commentPages;
        state.counters["wall_s"] = used.wallSeconds;
        state.counters["cpu_s"] = used.cpuSeconds;
    }
}

benchmark::internal::Benchmark* once(benchmark::internal::Benchmark* bench) {
    return bench->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    {
        Portal running;
        portal = &running;
        bench::useProxy(running.process.proxyUrl());
        bench::wholeRuns(
            benchmark::RegisterBenchmark("UpdateSweep/1000-threads/100-grown", BM_UpdateSweep), 3);
        once(benchmark::RegisterBenchmark("IndexSize/1000-threads",
                                          [](benchmark::State& s) { BM_IndexSize(s, false); }));
        once(benchmark::RegisterBenchmark("IndexSize/gen-1000000-1",
                                          [](benchmark::State& s) { BM_IndexSize(s, true); }));
        bench::wholeRuns(benchmark::RegisterBenchmark("Reindex/gen-1000000-1", BM_Reindex), 3);
        once(benchmark::RegisterBenchmark("Watch/10000-threads/every-10m/idle-30m", BM_Watch));
        benchmark::RunSpecifiedBenchmarks();
        portal = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}

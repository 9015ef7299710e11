// The archive window over a big archive: ten threads of 100 000 comments each (1 000 000 in
// all, one run, 100 comments a reply), made once per process in a scratch folder.
//
// - ArchiveWindowOpen/1000000: the window opens the archive; figure: the time from Open to the
//   filled thread table. Target: under 1 s. Counter longest_gap_ms: the longest time the
//   window's thread went without answering meanwhile (a 1 ms timer's longest gap less its
//   millisecond). Target: under 50 ms.
// - ArchiveSearch/rare and /common: a search of the whole archive through the trigram index
//   (a text one comment holds, and one thousands hold, of which the first 2 000 are handed
//   out). Target: under 300 ms each.
// - ArchiveWindowSearch/1000000: the same rare search typed into the window, to its shown hits;
//   counter longest_gap_ms. Target: under 50 ms.
// - ArchiveChart/100000: the chart of one thread of 100 000 comments, counted and drawn into a
//   picture the window's size. Target: under 200 ms.
// - ArchiveWindowExport/1000000: a JSON Lines export of the whole archive from the window;
//   counter longest_gap_ms while it runs. Target: under 50 ms.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/archive_chart.h"
#include "app/archive_window.h"
#include "app/local_text.h"
#include "app/shell.h"
#include "archive/archive.h"
#include "bench/heartbeat.h"
#include "collect/comment_service.h"
#include "platform/encoding.h"

namespace {

using namespace tidewell;
using bench::Clock;
constexpr int kThreads = 10;
constexpr int kPagesAThread = 1000;
constexpr int kCommentsAPage = 100;

using bench::Heartbeat;
using bench::ms;

constexpr const char* kWords[] = {
    "这篇报道", "小编",       "天气预报", "房价",         "油价",     "高铁",     "说得太对了",
    "值得深思", "让人看不懂", "干得漂亮", "终于说了实话", "建议收藏", "太离谱了", "越来越好了"};
constexpr const char* kAreas[] = {"北京",     "上海",     "广东广州", "四川成都", "湖北武汉",
                                  "浙江杭州", "江苏南京", "重庆",     "天津",     "海外"};

std::string pageReply(int thread, int page) {
    std::string text =
        "var data={\"result\": {\"status\": {\"msg\": \"\", \"code\": 0}, \"count\": "
        "{\"show\": 1, \"total\": " +
        std::to_string(kPagesAThread * kCommentsAPage) +
        "}, \"news\": {\"channel\": \"gn\", \"title\": \"第" + std::to_string(thread) +
        "条新闻\"}, \"cmntlist\": [";
    char time[32];
    for (int i = 0; i < kCommentsAPage; ++i) {
        const long n =
            (static_cast<long>(thread) * kPagesAThread + (page - 1)) * kCommentsAPage + i;
        // Newest first, a comment every 26 s: a thread spans about a month.
        const long age = static_cast<long>(page - 1) * kCommentsAPage * 26 + i * 26;
        const long when = 1709280000 - age;
        std::snprintf(time, sizeof time, "%04d-%02d-%02d %02ld:%02ld:%02ld", 2024, 3,
                      1 + static_cast<int>((when / 86400) % 28), (when / 3600) % 24,
                      (when / 60) % 60, when % 60);
        text += std::string(i > 0 ? ", " : "") + "{\"status\": \"M_PASS\", \"mid\": \"m" +
                std::to_string(n) + "\", \"area\": \"" + kAreas[n % 10] + "\", \"content\": \"" +
                kWords[n % 14] + kWords[(n / 14) % 14] + "，编号" + std::to_string(n) +
                "\", \"time\": \"" + time + "\", \"nick\": \"网友" + std::to_string(n % 997) +
                "\", \"uid\": \"1\"}";
    }
    return platform::localFromUtf8(text + "]}};\n");
}

// The scratch folder with the archive, made on first use and removed at exit.
const std::string& bigFolder() {
    static const std::string folder = [] {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                          ("tw-archive-window-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(
                std::filesystem::temp_directory_path() /
                    ("tw-archive-window-bench-" + std::to_string(::getpid())),
                ec);
        });
        archive::Result<archive::Archive> a =
            archive::Archive::Open(archive::Archive::PathIn(dir.string()));
        if (!a) {
            std::fprintf(stderr, "%s\n", a.error().message.c_str());
            std::abort();
        }
        std::string list;
        for (int t = 0; t < kThreads; ++t) {
            list += collect::CommentPageAddress({"gn", "big" + std::to_string(t)}, 1) + "\r\n";
        }
        const archive::RunId run = *a->BeginRun(list, "{}", dir.string());
        for (int t = 0; t < kThreads; ++t) {
            const collect::ThreadKey key{"gn", "big" + std::to_string(t)};
            (void)a->BeginAddress(run, t + 1, collect::CommentPageAddress(key, 1));
            for (int page = 1; page <= kPagesAThread; ++page) {
                collect::PageReply reply;
                reply.received = true;
                reply.status = 200;
                reply.body = pageReply(t, page);
                if (!a->RecordReply(run, t + 1, collect::CommentPageAddress(key, page), reply)) {
                    std::abort();
                }
            }
            (void)a->EndAddress(run, t + 1, {archive::AddressEnding::Collected, key, "", ""});
            (void)a->MarkSweep(run, t + 1, key);
        }
        (void)a->EndRun(run, archive::RunEnding::Finished);
        return dir.string();
    }();
    return folder;
}

template <typename Signal>
void waitFor(app::ArchiveWindow& window, Signal signal) {
    QEventLoop loop;
    QObject::connect(&window, signal, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_ArchiveWindowOpen(benchmark::State& state) {
    const std::string& folder = bigFolder();
    app::Shell shell;
    double longest = 0;
    for (auto _ : state) {
        app::ArchiveWindow window(shell);
        window.show();
        Heartbeat beat;
        beat.start();
        const Clock::time_point start = Clock::now();
        window.Open(folder);
        waitFor(window, &app::ArchiveWindow::threadsShown);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        beat.stop();
        longest = std::max(longest, beat.longestMs());
        if (window.threadModel().rowCount() != kThreads) {
            state.SkipWithError("the thread table is not whole");
        }
    }
    state.counters["longest_gap_ms"] = longest;
}
BENCHMARK(BM_ArchiveWindowOpen)
    ->Name("ArchiveWindowOpen/1000000")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_ArchiveSearch(benchmark::State& state, const std::string& text, size_t expected) {
    archive::Result<archive::Archive> a =
        archive::Archive::OpenReadOnly(archive::Archive::PathIn(bigFolder()));
    for (auto _ : state) {
        archive::Result<archive::CommentHits> hits =
            a->SearchComments(text, std::nullopt, app::ArchiveWindow::kMostHits);
        if (!hits || !hits->indexed || hits->hits.size() != expected) {
            state.SkipWithError("the search did not find what it should");
        }
    }
}
BENCHMARK_CAPTURE(BM_ArchiveSearch, rare, std::string("编号123456"), 1)
    ->Name("ArchiveSearch/rare")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ArchiveSearch, common, std::string("天气预报干得漂亮"),
                  app::ArchiveWindow::kMostHits)
    ->Name("ArchiveSearch/common")
    ->Unit(benchmark::kMillisecond);

void BM_ArchiveWindowSearch(benchmark::State& state) {
    app::Shell shell;
    app::ArchiveWindow window(shell);
    window.show();
    window.Open(bigFolder());
    waitFor(window, &app::ArchiveWindow::threadsShown);
    // The first thread's comments and chart come first.
    waitFor(window, &app::ArchiveWindow::chartShown);
    window.findChild<QComboBox*>(QStringLiteral("组合搜索范围"))->setCurrentIndex(1);
    waitFor(window, &app::ArchiveWindow::commentsShown);
    auto* box = window.findChild<QLineEdit*>(QStringLiteral("编辑搜索"));
    double longest = 0;
    int n = 0;
    for (auto _ : state) {
        Heartbeat beat;
        beat.start();
        const Clock::time_point start = Clock::now();
        box->setText(QStringLiteral("编号%1").arg(123456 + n++));
        emit box->returnPressed();
        waitFor(window, &app::ArchiveWindow::commentsShown);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        beat.stop();
        longest = std::max(longest, beat.longestMs());
    }
    state.counters["longest_gap_ms"] = longest;
}
BENCHMARK(BM_ArchiveWindowSearch)
    ->Name("ArchiveWindowSearch/1000000")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_ArchiveChart(benchmark::State& state) {
    archive::Result<archive::Archive> a =
        archive::Archive::OpenReadOnly(archive::Archive::PathIn(bigFolder()));
    std::vector<archive::CommentText> comments = *a->ThreadCommentTexts({"gn", "big3"});
    app::ArchiveChart chart;
    chart.resize(900, 420);
    for (auto _ : state) {
        const app::ChartData data = app::MakeChartData(comments, false);
        chart.Show(data, QStringLiteral("bench"));
        QImage picture(chart.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&picture);
        chart.render(&painter);
        benchmark::DoNotOptimize(picture.bits());
    }
    state.counters["comments"] = static_cast<double>(comments.size());
}
BENCHMARK(BM_ArchiveChart)->Name("ArchiveChart/100000")->Unit(benchmark::kMillisecond);

void BM_ArchiveWindowExport(benchmark::State& state) {
    app::Shell shell;
    app::ArchiveWindow window(shell);
    window.show();
    window.Open(bigFolder());
    waitFor(window, &app::ArchiveWindow::threadsShown);
    const QString output = app::fromLocal(bigFolder()) + QStringLiteral("/export.jsonl");
    window.setSaveFileHook([&](const app::SaveFileRequest&) {
        return app::SaveFileChoice{output, 0};
    });
    double longest = 0;
    for (auto _ : state) {
        Heartbeat beat;
        beat.start();
        window.findChild<QPushButton*>(QStringLiteral("按钮导出"))->click();
        waitFor(window, &app::ArchiveWindow::exportEnded);
        beat.stop();
        longest = std::max(longest, beat.longestMs());
    }
    state.counters["longest_gap_ms"] = longest;
}
BENCHMARK(BM_ArchiveWindowExport)
    ->Name("ArchiveWindowExport/1000000")
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// How long the desktop program's window goes without answering while it collects. The real
// program (settings store, main window, run controller with its worker thread) runs under
// QT_QPA_PLATFORM=offscreen against tidewell-fakeportal.
//
// The window answers when its thread gets back to its event loop. A precise 1 ms timer on the
// window's thread notes every time it fires; the longest gap between two firings, less the
// timer's own millisecond, is the longest time the window did not answer. Fetches count: the
// run works on its own thread, so nothing the network does may hold the window.
//
// - WindowResponsiveness/gen-50000-1: 50 000 comments on 500 pages with no page pause, then
//   the thread's file; the whole run from the press of the start button to the end message.
//   Target: the longest gap under 50 ms.
// - WindowResponsiveness/stall-5s: a thread whose page 3 stalls 5 s (then fails and is tried
//   again); the whole run. Target: the longest gap under 50 ms.
// - StopDuringStall/30s: page 2 stalls 30 s; the stop button is pressed once the stall has
//   begun. Figure: the time from the press to the button's "开始采集". Target: under 1 s.
// - IdleWindow/60s: the window shown and left alone for 60 s, nothing but its own timers at
//   work. Figure: the CPU (user + system) of the whole process over that minute, as getrusage
//   reports it, and that as a share of one core. Target: under 300 ms, 0.5 % of a core.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/local_text.h"
#include "app/main_window.h"
#include "app/run_controller.h"
#include "app/shell.h"
#include "app/startup.h"
#include "bench/bench_support.h"
#include "bench/heartbeat.h"
#include "platform/encoding.h"
#include "tools/fakeportal_process.h"

namespace {

using namespace tidewell;
using bench::Clock;
using bench::Heartbeat;
using bench::ms;

// The program on a scratch folder, its messages answered, its window shown.
struct Desktop {
    explicit Desktop(const bench::ScratchFolder& folder) : program(folder.path() + "program") {
        program.shell().setMessageHook(
            [](const app::MessageRequest&) { return app::message::kIdOk; });
        app::MainWindow& window = program.window();
        window.show();
        window.SetEditText("编辑框保存目录", folder.path() + "out");
        window.SetEditText("编辑框页延时秒", "0");
        QCoreApplication::processEvents();
    }
    // Presses the start button and keeps the window's events running until the run is over.
    void collect(const std::string& address) {
        program.window().SetEditText("编辑框列表", address);
        QEventLoop loop;
        QObject::connect(&program.runs(), &app::RunController::finished, &loop, &QEventLoop::quit);
        program.window().startButton()->click();
        loop.exec();
    }

    app::Program program;
};

void BM_WindowResponsiveness(benchmark::State& state, const std::string& newsid,
                             const std::string& fileTitle, long minimumLines) {
    bench::ScratchFolder folder("window-bench");
    Desktop desktop(folder);
    Heartbeat heartbeat;
    const std::string file =
        folder.path() + "out/" + platform::utf8FromLocal(platform::local(fileTitle)) + ".txt";
    for (auto _ : state) {
        std::filesystem::remove_all(folder.path() + "out");
        const auto start = Clock::now();
        heartbeat.start();
        desktop.collect(bench::viewerAddress(newsid));
        heartbeat.stop();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        const long lines = bench::countLines(file);
        if (lines < minimumLines) {
            state.SkipWithError("the thread was not collected whole");
            return;
        }
        state.counters["longest_ms"] = heartbeat.longestMs();
        state.counters["lines_written"] = static_cast<double>(lines);
    }
}

void BM_StopDuringStall(benchmark::State& state, const std::string& newsid) {
    bench::ScratchFolder folder("window-bench-stop");
    Desktop desktop(folder);
    app::MainWindow& window = desktop.program.window();
    for (auto _ : state) {
        window.SetEditText("编辑框列表", bench::viewerAddress(newsid));
        QEventLoop loop;
        QObject::connect(&desktop.program.runs(), &app::RunController::finished, &loop,
                         &QEventLoop::quit);
        window.startButton()->click();
        // Page 1 is shown; the request for page 2 then stalls. Give it a moment to be on the
        // wire, then press stop.
        while (!window.progressLabel()->text().contains(QStringLiteral(" 1 页"))) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const auto settle = Clock::now() + std::chrono::milliseconds(300);
        while (Clock::now() < settle) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const auto pressed = Clock::now();
        Clock::time_point idle;
        auto watch = QObject::connect(&desktop.program.runs(), &app::RunController::finished,
                                      [&] { idle = Clock::now(); });
        window.startButton()->click();
        loop.exec();
        QObject::disconnect(watch);
        const double stopMs = ms(idle - pressed);
        state.SetIterationTime(stopMs / 1000);
        state.counters["stop_ms"] = stopMs;
        if (window.startButton()->text() != QStringLiteral("开始采集")) {
            state.SkipWithError("the window did not return to idle");
            return;
        }
    }
}

// CPU time (user + system) of every thread of the process so far.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_IdleWindow(benchmark::State& state, std::chrono::seconds idle) {
    bench::ScratchFolder folder("window-bench-idle");
    Desktop desktop(folder);
    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(idle, &loop, &QEventLoop::quit);
        const double before = processCpuSeconds();
        loop.exec();
        const double cpu = processCpuSeconds() - before;
        state.SetIterationTime(static_cast<double>(idle.count()));
        state.counters["cpu_ms"] = cpu * 1000;
        state.counters["cpu_percent"] = cpu / static_cast<double>(idle.count()) * 100;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Page 3 of gen-2000-2 stalls 5 s once; page 2 of gen-2000-3 stalls 30 s in each of the
    // three runs (a run asks for pages 1 and 2 only).
    tools::FakePortalProcess portal(
        {"--fault", "stall=5000@gen-2000-2#3", "--fault", "stall=30000@gen-2000-3#2", "--fault",
         "stall=30000@gen-2000-3#4", "--fault", "stall=30000@gen-2000-3#6"});
    bench::useProxy(portal.proxyUrl());
    // First, before any run has left work or memory behind.
    benchmark::RegisterBenchmark("IdleWindow/60s", BM_IdleWindow, std::chrono::seconds(60))
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseManualTime();
    {
        // The stand-in makes each page on its first request: one unmeasured run fills it.
        benchmark::RegisterBenchmark("WindowResponsiveness/warm-up", BM_WindowResponsiveness,
                                     std::string("gen-50000-1"), std::string(), 0)
            ->Iterations(1)
            ->UseManualTime();
    }
    bench::wholeRuns(
        benchmark::RegisterBenchmark("WindowResponsiveness/gen-50000-1", BM_WindowResponsiveness,
                                     std::string("gen-50000-1"),
                                     std::string("生成话题1号：共50000条评论"), 40000),
        3);
    benchmark::RegisterBenchmark("WindowResponsiveness/stall-5s", BM_WindowResponsiveness,
                                 std::string("gen-2000-2"),
                                 std::string("生成话题2号：共2000条评论"), 1000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    bench::wholeRuns(benchmark::RegisterBenchmark("StopDuringStall/30s", BM_StopDuringStall,
                                                  std::string("gen-2000-3")),
                     3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// tidewell-collect: the collection engine without a window.

#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive/recorded_run.h"
#include "cli/options.h"
#include "cli/run_report.h"
#include "cli/status_line.h"
#include "cli/terminal_text.h"
#include "cli/watch.h"
#include "collect/run_texts.h"
#include "collect/text_settings.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/program_dir.h"

namespace {

using namespace tidewell;

// One UTF-8 line (without its LF) on standard error, made safe for a terminal.
void printUtf8Line(std::string_view utf8) {
    std::string line = cli::TerminalSafe(utf8);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// UTF-8 lines on standard error, each made safe for a terminal.
void printUtf8Lines(const std::string& utf8) {
    size_t start = 0;
    while (start < utf8.size()) {
        size_t end = utf8.find('\n', start);
        if (end == std::string::npos) {
            end = utf8.size();
        }
        printUtf8Line(std::string_view(utf8).substr(start, end - start));
        start = end + 1;
    }
}

void printLine(const std::string& localText) {
    printUtf8Lines(platform::utf8FromLocal(localText));
}

// The report through a temporary file beside it, written as it is made.
bool writeReport(const std::string& utf8Path, const cli::ReportRun& report,
                 const collect::RunResult& result) {
    platform::AtomicFileWriter file(platform::localFromUtf8(utf8Path));
    return file.IsOpen() &&
           cli::WriteReportJson(report, result,
                                [&](std::string_view bytes) { return file.Write(bytes); }) &&
           file.Commit();
}

// The engine's progress on standard error, the preview page on standard output, the end
// message on standard error. On a terminal one status line is redrawn in place; elsewhere (a
// pipe, a file) the window's label texts come as lines. Workers of a run with several jobs
// report at once: one report at a time.
class TerminalObserver : public collect::RunObserver {
  public:
    TerminalObserver(bool quiet, bool terminal) : quiet_(quiet), terminal_(terminal && !quiet) {}

    void RunStarted(int count, const std::string& /*saveDirectory*/) override {
        const std::lock_guard lock(mutex_);
        status_.RunStarted(count);
    }
    void Progress(int position, int /*count*/) override {
        const std::lock_guard lock(mutex_);
        status_.Reached(position);
    }
    void AddressStarted(int position, int count, const std::string& address) override {
        const std::lock_guard lock(mutex_);
        afterPage_[std::this_thread::get_id()] = false;
        status_.AddressStarted(position);
        label(collect::AddressLabel(position, count, address));
    }
    void PageReceived(const collect::PageEvent& page) override {
        const std::lock_guard lock(mutex_);
        afterPage_[std::this_thread::get_id()] = true;
        status_.PageReceived(page);
        label(collect::PageLabel(page));
    }
    void AddressEnded(const collect::AddressResult& result) override {
        const std::lock_guard lock(mutex_);
        status_.AddressEnded(result.position);
        redraw();
    }
    void PreviewPage(const std::string& text, const std::string& title) override {
        const std::lock_guard lock(mutex_);
        clear();
        std::string out =
            platform::utf8FromLocal(title) + "\n" + platform::utf8FromLocal(text) + "\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    void RunEnded(const collect::RunResult& result) override {
        const std::lock_guard lock(mutex_);
        clear();
        // Quiet, a run says nothing unless something failed.
        if (result.preview || (quiet_ && result.failures.empty())) {
            return;
        }
        // One line a line on the terminal: CR LF becomes LF. The message goes out as it is
        // made, in the lines the whole message would make: a long list's run may have a line
        // for every address.
        std::string pending;
        bool first = true;
        collect::EndMessageLines(result, [&](const std::string& line) {
            if (!first) {
                pending += '\n';
            }
            first = false;
            std::string text;
            text.reserve(line.size());
            for (size_t i = 0; i < line.size(); ++i) {
                if (line[i] != '\r' || i + 1 == line.size() || line[i + 1] != '\n') {
                    text.push_back(line[i]);
                }
            }
            pending += platform::utf8FromLocal(text);
            size_t start = 0;
            for (size_t end; (end = pending.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                printUtf8Line(std::string_view(pending).substr(start, end - start));
            }
            pending.erase(0, start);
        });
        if (!pending.empty()) {
            printUtf8Line(pending);
        }
    }

    // The engine's wait, shown on the status line while it lasts: with a page pause set, the
    // first wait after a page is the pause; any other wait is before a retry.
    std::function<bool(std::chrono::milliseconds)> Waiting(
        std::function<bool(std::chrono::milliseconds)> wait, std::function<bool()> pausing) {
        return [this, wait = std::move(wait),
                pausing = std::move(pausing)](std::chrono::milliseconds duration) {
            cli::WaitKind kind = cli::WaitKind::Retry;
            const bool paused = pausing();
            {
                const std::lock_guard lock(mutex_);
                bool& afterPage = afterPage_[std::this_thread::get_id()];
                if (afterPage && paused) {
                    kind = cli::WaitKind::Pause;
                }
                afterPage = false;
                status_.WaitBegan(kind, duration);
                redraw();
            }
            const bool waited = wait(duration);
            const std::lock_guard lock(mutex_);
            status_.WaitEnded(kind);
            return waited;
        };
    }

    // A line of its own: the status line makes way and comes back below it.
    void Print(const std::string& localText) {
        const std::lock_guard lock(mutex_);
        const bool shown = shown_;
        clear();
        printLine(localText);
        if (shown) {
            redraw();
        }
    }

    // Takes the status line away before other lines are printed.
    void Clear() {
        const std::lock_guard lock(mutex_);
        clear();
    }

  private:
    void label(const std::string& text) {
        if (terminal_) {
            redraw();
            return;
        }
        if (!quiet_ && !text.empty() && text != last_) {
            printLine(text);
        }
        last_ = text;
    }
    void redraw() {
        if (!terminal_) {
            return;
        }
        winsize size{};
        const int width =
            ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
        const std::string line = "\r" + status_.Text(width) + "\x1b[K";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        shown_ = true;
    }
    void clear() {
        if (shown_) {
            std::fputs("\r\x1b[K", stderr);
            std::fflush(stderr);
            shown_ = false;
        }
    }

    bool quiet_;
    bool terminal_;
    std::mutex mutex_;
    std::string last_;
    cli::StatusLine status_;
    bool shown_ = false;
    std::map<std::thread::id, bool> afterPage_;
};

// Ctrl-C, SIGTERM and SIGHUP ask the run to stop after the page it is on (a fetch in progress
// ends at once); a second one ends the program at once. The signals are taken by a thread of
// their own, so that the stop can wake a pause and print its line. A closed pipe is no reason
// to end: writes to it fail and the run goes on.
class StopOnSignals {
  public:
    StopOnSignals(collect::StopRequest& stop, bool quiet) {
        std::signal(SIGPIPE, SIG_IGN);
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        sigaddset(&signals_, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        std::thread([this, &stop, quiet] { watch(stop, quiet); }).detach();
    }

    // The signal that asked for the stop, 0 for none.
    int Received() const { return received_.load(); }

    // Who prints the stop's line while a run shows its progress; nullptr for none.
    void PrintThrough(TerminalObserver* printer) {
        const std::lock_guard lock(printerMutex_);
        printer_ = printer;
    }

  private:
    void watch(collect::StopRequest& stop, bool quiet) {
        int signal = 0;
        sigwait(&signals_, &signal);
        received_ = signal;
        if (!quiet) {
            const std::lock_guard lock(printerMutex_);
            if (printer_ != nullptr) {
                printer_->Print(platform::local("正在停止.."));
            } else {
                // A watch's status line may stand on the terminal's last line.
                if (isatty(STDERR_FILENO) != 0) {
                    std::fputs("\r\x1b[K", stderr);
                }
                printLine(platform::local("正在停止.."));
            }
        }
        stop.Request();
        sigwait(&signals_, &signal);
        std::signal(signal, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &signals_, nullptr);
        std::raise(signal);
    }

    sigset_t signals_{};
    std::atomic<int> received_{0};
    std::mutex printerMutex_;
    TerminalObserver* printer_ = nullptr;
};

// The engine's waits (after a page, before a retry) as tests see them: with TIDEWELL_WAIT_LOG
// naming a file, a wait ends at once, as if its time had passed, and appends its length in
// milliseconds to the file, one a line. Without it the waits take their time.
std::function<bool(std::chrono::milliseconds)> waitSeam(const collect::StopRequest& stop) {
    const char* log = std::getenv("TIDEWELL_WAIT_LOG");
    if (log == nullptr || *log == '\0') {
        return {};
    }
    auto guard = std::make_shared<std::mutex>();
    return [&stop, path = std::string(log), guard](std::chrono::milliseconds duration) {
        const std::lock_guard lock(*guard);
        if (std::FILE* file = std::fopen(path.c_str(), "a")) {
            std::fprintf(file, "%lld\n", static_cast<long long>(duration.count()));
            std::fclose(file);
        }
        return !stop.Requested();
    };
}

// Bad input or an archive that cannot be used: one line, status 2, nothing collected.
int refuse(const std::string& utf8) {
    printUtf8Lines("tidewell-collect: " + utf8);
    return 2;
}

// --watch: polls until a stop or until nothing is left to watch.
int watch(archive::RecordedRun& run, collect::TextSettings& settings, const cli::Options& options,
          collect::StopRequest& stop, const StopOnSignals& signals) {
    const bool terminal = isatty(STDERR_FILENO) != 0 && !options.quiet;
    bool statusShown = false;
    auto clearStatus = [&] {
        if (statusShown) {
            std::fputs("\r\x1b[K", stderr);
            statusShown = false;
        }
    };
    cli::WatchOutput output;
    output.line = [&](const std::string& utf8) {
        clearStatus();
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
        printUtf8Lines(stamp + utf8);
    };
    if (terminal) {
        output.waiting = [&](int watched, collect::WatchTime next) {
            const std::time_t at = collect::WatchClock::to_time_t(next);
            std::tm local{};
            localtime_r(&at, &local);
            char when[32];
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
            const std::string line = "watching " + std::to_string(watched) + " thread" +
                                     (watched == 1 ? "" : "s") + " | next poll " + when;
            std::fprintf(stderr, "\r\x1b[K%s", line.c_str());
            std::fflush(stderr);
            statusShown = true;
        };
    }
    const int status =
        cli::RunWatch(run, settings, settings.AddressList(), options.watchTimes, options.recheck,
                      stop, cli::WatchClockFromEnvironment(stop), output);
    clearStatus();
    if (status >= 0) {
        if (status == 0 && !options.quiet) {
            printUtf8Lines("tidewell-collect: no thread is left to watch");
        }
        return status;
    }
    const int signal = signals.Received();
    return signal != 0 ? 128 + signal : 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::keepFreedMemory();
    std::vector<std::string> args(argv + 1, argv + argc);
    cli::ParseResult parsed = cli::ParseOptions(args);
    if (parsed.exitNow) {
        if (parsed.exitCode == 0) {
            std::fputs(parsed.message.c_str(), stdout);
        } else {
            printUtf8Lines(parsed.message);
        }
        return parsed.exitCode;
    }
    const cli::Options& options = parsed.options;

    collect::TextSettings settings;
    for (const auto& [setting, text] : options.texts) {
        settings.Set(setting, text);
    }
    // The signal thread outlives main.
    static collect::StopRequest stop;
    static StopOnSignals signals(stop, options.quiet);
    archive::RunSetup setup;
    if (!options.archiveFile.empty()) {
        setup.archiveFile = platform::localFromUtf8(options.archiveFile);
    }
    setup.jobs = options.jobs;
    setup.engine.list = options.list.get();
    // Only the summary, the report and a watch's polls go through every address.
    setup.engine.keepAddresses = !options.quiet || !options.reportFile.empty() || options.watch;
    setup.maxRate = options.maxRate;
    setup.engine.commentHost = options.commentHost;
    setup.engine.utf8Output = options.utf8Output;
    setup.engine.defaultSaveFolder = platform::defaultSaveFolder();
    setup.update = options.update;
    setup.recheck = options.recheck;
    setup.provenance.program = "tidewell-collect";
    setup.provenance.listPath = platform::localFromUtf8(options.listFile);
    setup.provenance.listSha256 = options.listSha256;
    setup.provenance.shard = options.shard;
    setup.provenance.shards = options.shards;
    TerminalObserver terminal(options.quiet, isatty(STDERR_FILENO) != 0);
    std::function<bool(std::chrono::milliseconds)> wait = waitSeam(stop);
    if (!wait) {
        wait = [](std::chrono::milliseconds duration) { return stop.WaitFor(duration); };
    }
    setup.engine.wait = terminal.Waiting(
        std::move(wait), [&settings] { return settings.PageDelaySeconds() > 0.0000001; });
    archive::RecordedRun run(settings, stop, std::move(setup));
    // The report replaces a file only when told to, and never the archive.
    if (!options.reportFile.empty()) {
        const std::string report = platform::localFromUtf8(options.reportFile);
        const std::string archiveFile = !options.archiveFile.empty()
                                            ? platform::localFromUtf8(options.archiveFile)
                                            : archive::Archive::PathIn(run.SaveFolder());
        if (archive::NamesArchiveFile(report, archiveFile)) {
            return refuse("--report " + options.reportFile +
                          " is the archive (or its journal); the report would replace it");
        }
        if (platform::isDirectory(report)) {
            return refuse("--report " + options.reportFile + " is a folder");
        }
        if (platform::fileExists(report) && !options.force) {
            return refuse("--report " + options.reportFile + " exists; --force replaces it");
        }
    }
    // The archive sits in the save folder unless it is named; a preview writes nothing.
    if (!options.preview) {
        const archive::ArchiveUse use = options.noArchive ? archive::ArchiveUse::None
                                        : options.resume  ? archive::ArchiveUse::Resume
                                                          : archive::ArchiveUse::Record;
        if (auto opened = run.Open(use); !opened) {
            return refuse(opened.error().message);
        }
        std::set<collect::Setting> givenAnew;
        for (collect::Setting setting :
             {collect::Setting::PageDelay, collect::Setting::SaveDirectory}) {
            if (options.texts.count(setting) != 0) {
                givenAnew.insert(setting);
            }
        }
        if (options.listFromArchive) {
            archive::Result<std::string> list = run.ArchivedList();
            if (!list) {
                return refuse(list.error().message);
            }
            if (list->empty()) {
                return refuse("the archive " + platform::utf8FromLocal(run.ArchivePath()) +
                              " holds no address yet: give LIST_FILE");
            }
            settings.Set(collect::Setting::AddressList,
                         options.shards > 0 ? cli::ShardOfList(*list, options.shard, options.shards)
                                            : *list);
        }
        if (options.watch) {
            return watch(run, settings, options, stop, signals);
        }
        if (use != archive::ArchiveUse::None) {
            if (auto begun = options.resume
                                 ? run.Resume(archive::ResumedSettings::Recorded, givenAnew)
                                 : run.Begin();
                !begun) {
                return refuse(begun.error().message);
            }
        }
    }

    cli::ReportRun report;
    report.options = options.given;
    report.started = std::chrono::system_clock::now();
    report.run = run.Recording() ? run.Id() : 0;
    report.provenance = run.Provenance();
    signals.PrintThrough(&terminal);
    const collect::RunResult result = run.Run(terminal, options.preview);
    signals.PrintThrough(nullptr);
    terminal.Clear();
    report.ended = std::chrono::system_clock::now();
    std::fflush(stdout);

    const int signal = signals.Received();
    report.ending = signal != 0 || result.stopped ? "stopped"
                    : result.failures.empty()     ? "finished"
                                                  : "failed";
    if (!options.quiet && !options.preview) {
        cli::SummaryLines(result, printUtf8Lines);
    }
    int status = signal != 0 ? 128 + signal : result.failures.empty() ? 0 : 1;
    if (std::optional<archive::Error> error = run.End(result, signal != 0)) {
        printUtf8Lines("tidewell-collect: the archive stopped recording: " + error->message);
        if (status == 0) {
            status = 1;
        }
    }
    if (!options.reportFile.empty() && !writeReport(options.reportFile, report, result)) {
        printUtf8Lines("tidewell-collect: cannot write the report " + options.reportFile);
        if (status == 0) {
            status = 1;
        }
    }
    return status;
}

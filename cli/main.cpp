// tidewell-collect: the collection engine without a window.

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "archive/recording_fetcher.h"
#include "archive/replaying_fetcher.h"
#include "archive/run_recorder.h"
#include "cli/options.h"
#include "cli/run_report.h"
#include "cli/terminal_text.h"
#include "collect/collection_engine.h"
#include "collect/live_fetcher.h"
#include "collect/observer_list.h"
#include "collect/output_files.h"
#include "collect/rate_limit.h"
#include "collect/run_texts.h"
#include "collect/shared_run.h"
#include "collect/text_settings.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/program_dir.h"

namespace {

using namespace tidewell;

// UTF-8 lines on standard error, each made safe for a terminal.
void printUtf8Lines(const std::string& utf8) {
    size_t start = 0;
    while (start < utf8.size()) {
        size_t end = utf8.find('\n', start);
        if (end == std::string::npos) {
            end = utf8.size();
        }
        std::string line = cli::TerminalSafe(utf8.substr(start, end - start));
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
        start = end + 1;
    }
}

void printLine(const std::string& localText) {
    printUtf8Lines(platform::utf8FromLocal(localText));
}

// The engine's progress on the terminal: the window's label texts as lines on standard
// error, the preview page on standard output, the end message on standard error.
class TerminalObserver : public collect::RunObserver {
  public:
    explicit TerminalObserver(bool quiet) : quiet_(quiet) {}

    void AddressStarted(int position, int count, const std::string& address) override {
        label(collect::AddressLabel(position, count, address));
    }
    void PageReceived(const collect::PageEvent& page) override { label(collect::PageLabel(page)); }
    void PreviewPage(const std::string& text, const std::string& title) override {
        std::string out =
            platform::utf8FromLocal(title) + "\n" + platform::utf8FromLocal(text) + "\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    void RunEnded(const collect::RunResult& result) override {
        if (result.preview) {
            return;
        }
        // One line a line on the terminal: CR LF becomes LF.
        const std::string message = collect::EndMessage(result);
        std::string lines;
        lines.reserve(message.size());
        for (size_t i = 0; i < message.size(); ++i) {
            if (message[i] != '\r' || i + 1 == message.size() || message[i + 1] != '\n') {
                lines.push_back(message[i]);
            }
        }
        printLine(lines);
    }

  private:
    void label(const std::string& text) {
        if (!quiet_ && !text.empty() && text != last_) {
            printLine(text);
        }
        last_ = text;
    }

    bool quiet_;
    std::string last_;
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

  private:
    void watch(collect::StopRequest& stop, bool quiet) {
        int signal = 0;
        sigwait(&signals_, &signal);
        received_ = signal;
        if (!quiet) {
            printLine(platform::local("正在停止.."));
        }
        stop.Request();
        sigwait(&signals_, &signal);
        std::signal(signal, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &signals_, nullptr);
        std::raise(signal);
    }

    sigset_t signals_{};
    std::atomic<int> received_{0};
};

// What one thread of collection needs of its own: a request object, the archive's fetchers
// around it and its progress lines. The archive itself is shared, behind the guard.
struct Worker {
    Worker(collect::StopRequest& stop, bool quiet, collect::RequestRate* rate,
           archive::Archive* store, archive::RunId run, std::mutex* guard)
        : live(stop), terminal(quiet) {
        fetcher = &live;
        if (rate != nullptr) {
            limited.emplace(*rate, live);
            fetcher = &*limited;
        }
        observers.Add(terminal);
        if (store != nullptr) {
            recorder.emplace(*store, run, *fetcher, guard);
            replayer.emplace(*store, run, *recorder, guard);
            runRecorder.emplace(*store, run, *replayer, guard);
            fetcher = &*replayer;
            observers.Add(*runRecorder);
        }
    }

    collect::LiveFetcher live;
    std::optional<collect::RateLimitedFetcher> limited;
    std::optional<archive::RecordingFetcher> recorder;
    std::optional<archive::ReplayingFetcher> replayer;
    std::optional<archive::RunRecorder> runRecorder;
    TerminalObserver terminal;
    collect::ObserverList observers;
    collect::PageFetcher* fetcher = nullptr;
};

// Bad input or an archive that cannot be used: one line, status 2, nothing collected.
int refuse(const std::string& utf8) {
    printUtf8Lines("tidewell-collect: " + utf8);
    return 2;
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
    collect::EngineOptions engineOptions;
    engineOptions.commentHost = options.commentHost;
    engineOptions.utf8Output = options.utf8Output;
    engineOptions.defaultSaveFolder = platform::defaultSaveFolder();

    // The archive sits in the save folder unless it is named; a preview records nothing.
    std::optional<archive::Archive> store;
    archive::RunId run = 0;
    bool recordingLost = false;
    std::string saveFolder =
        collect::SaveDirectory(settings.SaveDirectory(), engineOptions.defaultSaveFolder);
    const bool recording = !options.noArchive && !options.preview;
    if (recording) {
        const std::string path = !options.archiveFile.empty()
                                     ? platform::localFromUtf8(options.archiveFile)
                                     : archive::Archive::PathIn(saveFolder);
        if (options.resume && !platform::fileExists(path)) {
            return refuse("nothing to resume: there is no archive " +
                          platform::utf8FromLocal(path));
        }
        if (!options.resume && options.archiveFile.empty()) {
            collect::CreateFolderChain(saveFolder);
        }
        archive::Result<archive::Archive> opened = archive::Archive::Open(path);
        if (!opened && (options.resume || opened.error().kind != archive::ErrorKind::Unwritable)) {
            return refuse(opened.error().message);
        }
        if (opened) {
            store.emplace(std::move(*opened));
        } else {
            // A folder that cannot take the archive cannot take the files either; the run
            // goes on and says so for each file.
            printUtf8Lines("tidewell-collect: " + opened.error().message + "; nothing is recorded");
            recordingLost = true;
        }
        if (store && options.resume) {
            auto resumed = archive::PrepareResume(*store);
            if (!resumed) {
                return refuse(resumed.error().message);
            }
            if (!resumed->has_value()) {
                return refuse("nothing to resume: every run of " + platform::utf8FromLocal(path) +
                              " has ended");
            }
            archive::ResumedRun& last = **resumed;
            for (const auto& [setting, text] : last.settings.texts) {
                settings.Set(setting, text);
            }
            if (auto delay = options.texts.find(collect::Setting::PageDelay);
                delay != options.texts.end()) {
                settings.Set(collect::Setting::PageDelay, delay->second);
            }
            settings.Set(collect::Setting::AddressList, last.run.addressList);
            settings.Set(collect::Setting::SaveDirectory, last.run.saveFolder);
            saveFolder = last.run.saveFolder;
            engineOptions.utf8Output = last.settings.utf8Output;
            engineOptions.commentHost = last.settings.commentHost;
            archive::TakeOver(last, engineOptions);
            run = last.run.id;
            if (auto marked = store->MarkResumed(run); !marked) {
                return refuse(marked.error().message);
            }
        } else if (store) {
            const archive::RunSettings kept = archive::KeptRunSettings(
                settings, saveFolder, options.utf8Output, options.commentHost);
            auto begun =
                store->BeginRun(settings.AddressList(), archive::RunSettingsJson(kept), saveFolder);
            if (!begun) {
                return refuse(begun.error().message);
            }
            run = *begun;
        }
    }
    if (!options.preview) {
        platform::removeStaleTemporaries(saveFolder);
    }

    std::optional<collect::RequestRate> rate;
    if (options.maxRate > 0) {
        rate.emplace(options.maxRate, stop);
    }
    // A preview ends at its first page: one thread is all it needs.
    const int jobs = options.preview ? 1 : options.jobs;
    std::mutex archiveGuard;
    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < jobs; ++i) {
        workers.push_back(std::make_unique<Worker>(stop, options.quiet, rate ? &*rate : nullptr,
                                                   store ? &*store : nullptr, run,
                                                   jobs > 1 ? &archiveGuard : nullptr));
    }

    cli::ReportRun report;
    report.options = options.given;
    report.started = std::chrono::system_clock::now();
    collect::RunResult result;
    if (jobs == 1) {
        collect::CollectionEngine engine(settings, *workers[0]->fetcher, workers[0]->observers,
                                         stop, engineOptions);
        result = engine.Run(options.preview);
    } else {
        std::vector<collect::EngineWorker> seams;
        for (const auto& worker : workers) {
            seams.push_back({worker->fetcher, &worker->observers});
        }
        TerminalObserver ending(options.quiet);
        result = collect::RunSharedList(settings, seams, ending, stop, engineOptions);
    }
    report.ended = std::chrono::system_clock::now();
    std::fflush(stdout);

    const int signal = signals.Received();
    report.ending = signal != 0 ? "stopped" : result.failures.empty() ? "finished" : "failed";
    if (!options.quiet && !options.preview) {
        printUtf8Lines(cli::SummaryText(result));
    }
    int status = signal != 0 ? 128 + signal : result.failures.empty() ? 0 : 1;
    if (recordingLost && status == 0) {
        status = 1;
    }
    if (store) {
        std::optional<archive::Error> error;
        for (const auto& worker : workers) {
            if (!error && worker->recorder->RecordingError()) {
                error = worker->recorder->RecordingError();
            }
        }
        for (const auto& worker : workers) {
            if (!error && worker->runRecorder->RecordingError()) {
                error = worker->runRecorder->RecordingError();
            }
        }
        if (!error) {
            if (auto ended = store->EndRun(run, archive::RunEndingOf(result, signal != 0));
                !ended) {
                error = ended.error();
            }
        }
        if (error) {
            printUtf8Lines("tidewell-collect: the archive stopped recording: " + error->message);
            if (status == 0) {
                status = 1;
            }
        }
    }
    if (!options.reportFile.empty() &&
        !platform::writeFileAtomic(platform::localFromUtf8(options.reportFile),
                                   cli::ReportJson(report, result))) {
        printUtf8Lines("tidewell-collect: cannot write the report " + options.reportFile);
        if (status == 0) {
            status = 1;
        }
    }
    return status;
}

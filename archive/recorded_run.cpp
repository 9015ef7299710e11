#include "archive/recorded_run.h"

#include <utility>

#include "archive/recording_fetcher.h"
#include "archive/run_settings.h"
#include "collect/live_fetcher.h"
#include "collect/observer_list.h"
#include "collect/output_files.h"
#include "collect/shared_run.h"
#include "platform/encoding.h"
#include "platform/files.h"

namespace tidewell::archive {

// One worker's chain of fetchers and its observers. The chain of a collection that records:
// replaying -> recording -> (rate-limited ->) live; of one that does not: (rate-limited ->) live;
// of a replay: replaying -> missing.
struct RecordedRun::Worker {
    std::unique_ptr<collect::LiveFetcher> live;
    std::unique_ptr<MissingReplyFetcher> missing;
    std::unique_ptr<collect::RateLimitedFetcher> limited;
    std::unique_ptr<RecordingFetcher> recorder;
    std::unique_ptr<ReplayingFetcher> replayer;
    std::unique_ptr<RunRecorder> runRecorder;
    collect::ObserverList observers;
    collect::PageFetcher* fetcher = nullptr;
};

RecordedRun::RecordedRun(collect::TextSettings& settings, collect::StopRequest& stop,
                         RunSetup setup)
    : settings_(settings), stop_(stop), setup_(std::move(setup)) {}

RecordedRun::~RecordedRun() = default;

std::string RecordedRun::SaveFolder() {
    return collect::SaveDirectory(settings_.SaveDirectory(), setup_.engine.defaultSaveFolder);
}

Status RecordedRun::Open(bool forResume) {
    const std::string folder = SaveFolder();
    archivePath_ = setup_.archiveFile.empty() ? Archive::PathIn(folder) : setup_.archiveFile;
    if (forResume && !platform::fileExists(archivePath_)) {
        return Error{ErrorKind::Refused, "nothing to resume: there is no archive " +
                                             platform::utf8FromLocal(archivePath_)};
    }
    if (!forResume && setup_.archiveFile.empty()) {
        collect::CreateFolderChain(folder);
    }
    Result<Archive> opened = Archive::Open(archivePath_);
    if (!opened) {
        if (forResume || opened.error().kind != ErrorKind::Unwritable) {
            return opened.error();
        }
        // A folder that cannot take the archive cannot take the files either; the run goes on
        // and says so for each file.
        recordingLost_ = true;
        notice_ = opened.error().message + "; nothing is recorded";
        return {};
    }
    archive_.emplace(std::move(*opened));
    Result<std::optional<ResumedRun>> unfinished = PrepareResume(*archive_);
    if (unfinished) {
        unfinished_ = std::move(*unfinished);
    } else {
        unfinishedError_ = unfinished.error();
    }
    return {};
}

Status RecordedRun::Begin() {
    if (!archive_) {
        return {};
    }
    const std::string folder = SaveFolder();
    const RunSettings kept =
        KeptRunSettings(settings_, folder, setup_.engine.utf8Output, setup_.engine.commentHost);
    Result<RunId> begun =
        archive_->BeginRun(settings_.AddressList(), RunSettingsJson(kept), folder);
    if (!begun) {
        return begun.error();
    }
    run_ = *begun;
    return {};
}

void RecordedRun::applyRecordedSettings(const RunSettings& kept,
                                        const std::set<collect::Setting>& anew) {
    for (const auto& [setting, text] : kept.texts) {
        if (anew.count(setting) == 0) {
            settings_.Set(setting, text);
        }
    }
    setup_.engine.commentHost = kept.commentHost;
}

Status RecordedRun::Resume(ResumedSettings which, const std::set<collect::Setting>& givenAnew) {
    if (!archive_) {
        return Error{ErrorKind::Refused, "nothing to resume: no archive is open"};
    }
    if (unfinishedError_) {
        return *unfinishedError_;
    }
    if (!unfinished_) {
        return Error{ErrorKind::Refused, "nothing to resume: every run of " +
                                             platform::utf8FromLocal(archivePath_) + " has ended"};
    }
    ResumedRun& last = *unfinished_;
    if (which == ResumedSettings::Recorded) {
        applyRecordedSettings(last.settings, givenAnew);
        settings_.Set(collect::Setting::AddressList, last.run.addressList);
        settings_.Set(collect::Setting::SaveDirectory, last.run.saveFolder);
        setup_.engine.utf8Output = last.settings.utf8Output;
    }
    if (Status marked = archive_->MarkResumed(last.run.id); !marked) {
        return marked;
    }
    run_ = last.run.id;
    TakeOver(last, setup_.engine);
    unfinished_.reset();
    return {};
}

Status RecordedRun::OpenForReplay(std::optional<RunId> run,
                                  const std::set<collect::Setting>& givenAnew) {
    archivePath_ = setup_.archiveFile;
    Result<Archive> opened = Archive::Open(archivePath_);
    if (!opened) {
        return opened.error();
    }
    archive_.emplace(std::move(*opened));
    Result<std::vector<RunRecord>> runs = archive_->Runs();
    if (!runs) {
        return runs.error();
    }
    const RunRecord* chosen = nullptr;
    for (const RunRecord& r : *runs) {
        if (!run || r.id == *run) {
            chosen = &r;
        }
    }
    const std::string name = platform::utf8FromLocal(archivePath_);
    if (chosen == nullptr) {
        return Error{ErrorKind::Refused,
                     run ? name + " has no run " + std::to_string(*run) : name + " holds no run"};
    }
    if (std::optional<RunSettings> kept = ParseRunSettings(chosen->settings)) {
        applyRecordedSettings(*kept, givenAnew);
        setup_.engine.utf8Output = setup_.engine.utf8Output || kept->utf8Output;
    } else {
        notice_ = "the options of run " + std::to_string(chosen->id) +
                  " cannot be read; the design's defaults stand in for them";
    }
    settings_.Set(collect::Setting::AddressList, chosen->addressList);
    run_ = chosen->id;
    replay_ = true;
    // Offline nothing is worth waiting for: a retry is answered from the archive or not at all.
    setup_.engine.wait = [](std::chrono::milliseconds) { return true; };
    return {};
}

collect::RunResult RecordedRun::Run(collect::RunObserver& observer, bool preview) {
    const bool recording = Recording() && !preview;
    if (!preview && !replay_) {
        platform::removeStaleTemporaries(SaveFolder());
    }
    // A preview ends at its first page, and a replay reads no network: one worker is enough.
    const int jobs = preview || replay_ ? 1 : std::max(1, setup_.jobs);
    if (setup_.maxRate > 0 && !replay_) {
        rate_ = std::make_unique<collect::RequestRate>(setup_.maxRate, stop_);
    }
    workers_.clear();
    for (int i = 0; i < jobs; ++i) {
        auto worker = std::make_unique<Worker>();
        worker->observers.Add(observer);
        if (replay_) {
            worker->missing = std::make_unique<MissingReplyFetcher>();
            worker->replayer =
                std::make_unique<ReplayingFetcher>(*archive_, run_, *worker->missing);
            worker->fetcher = worker->replayer.get();
        } else {
            worker->live = std::make_unique<collect::LiveFetcher>(stop_);
            worker->fetcher = worker->live.get();
            if (rate_) {
                worker->limited =
                    std::make_unique<collect::RateLimitedFetcher>(*rate_, *worker->fetcher);
                worker->fetcher = worker->limited.get();
            }
            if (recording) {
                worker->recorder =
                    std::make_unique<RecordingFetcher>(*archive_, run_, *worker->fetcher);
                worker->replayer =
                    std::make_unique<ReplayingFetcher>(*archive_, run_, *worker->recorder);
                worker->runRecorder = std::make_unique<RunRecorder>(*archive_, run_);
                worker->fetcher = worker->replayer.get();
                worker->observers.Add(*worker->runRecorder);
            }
        }
        workers_.push_back(std::move(worker));
    }

    if (jobs == 1) {
        collect::CollectionEngine engine(settings_, *workers_[0]->fetcher, workers_[0]->observers,
                                         stop_, setup_.engine);
        return engine.Run(preview);
    }
    std::vector<collect::EngineWorker> seams;
    for (const auto& worker : workers_) {
        seams.push_back({worker->fetcher, &worker->observers});
    }
    return collect::RunSharedList(settings_, seams, observer, stop_, setup_.engine);
}

std::optional<Error> RecordedRun::End(const collect::RunResult& result, bool stoppedBySignal) {
    if (!Recording() || result.preview) {
        return std::nullopt;
    }
    for (const auto& worker : workers_) {
        if (worker->recorder && worker->recorder->RecordingError()) {
            return worker->recorder->RecordingError();
        }
    }
    for (const auto& worker : workers_) {
        if (worker->runRecorder && worker->runRecorder->RecordingError()) {
            return worker->runRecorder->RecordingError();
        }
    }
    if (Status ended = archive_->EndRun(run_, RunEndingOf(result, stoppedBySignal)); !ended) {
        return ended.error();
    }
    return std::nullopt;
}

std::vector<MissingReplyFetcher::Missing> RecordedRun::MissingReplies() const {
    std::vector<MissingReplyFetcher::Missing> missing;
    for (const auto& worker : workers_) {
        if (worker->missing) {
            const auto& here = worker->missing->MissingReplies();
            missing.insert(missing.end(), here.begin(), here.end());
        }
    }
    return missing;
}

std::optional<Error> RecordedRun::ReplayError() const {
    for (const auto& worker : workers_) {
        if (worker->replayer && worker->replayer->ReplayError()) {
            return worker->replayer->ReplayError();
        }
    }
    return std::nullopt;
}

}  // namespace tidewell::archive

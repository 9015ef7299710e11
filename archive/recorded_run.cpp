/*
 * Sets up and drives one collection run tied to an archive: opening or resuming it, replaying it
 * offline, fetching, and ending it. Open claims the save folder and the archive's folder and opens
 * the archive. After that, Begin starts a new run record, or Resume continues an unfinished one;
 * OpenForReplay instead opens an archive read-only and picks a recorded run. Run builds each
 * worker's chain of fetchers and observers and runs one engine or a shared list. End reports any
 * recording problem, or else closes the run in the archive. settings_, setup_, archive_, run_ and
 * the folder locks in locks_ are shared by all of these steps.
 */
#include "archive/recorded_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "archive/recording_fetcher.h"
#include "archive/run_settings.h"
#include "collect/live_fetcher.h"
#include "collect/observer_list.h"
#include "collect/output_files.h"
#include "collect/settings_table.h"
#include "collect/shared_run.h"
#include "collect/typed_value.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "tidewell_config.h"
#include "tidewell_revision.h"

namespace tidewell::archive {

// One worker's chain of fetchers and its observers. The chain of a collection that records:
// replaying -> recording -> (rate-limited ->) live; of one that does not: (rate-limited ->) live;
// of a replay: replaying -> missing. With several jobs the part below the replaying one,
// (recording ->) (rate-limited ->) live, is a connection that every worker's engine may use
// through the run's FetchAhead.
struct RecordedRun::Worker {
    // Each link of the chain is owned here so it lives as long as the worker; the links that are
    // not used stay null.
    std::unique_ptr<collect::LiveFetcher> live;
    std::unique_ptr<MissingReplyFetcher> missing;
    std::unique_ptr<collect::RateLimitedFetcher> limited;
    std::unique_ptr<RecordingFetcher> recorder;
    std::unique_ptr<ReplayingFetcher> replayer;
    std::unique_ptr<RunRecorder> runRecorder;
    collect::ObserverList observers;
    // The top of the chain, the one the engine calls. Run moves it up as it adds each layer.
    collect::PageFetcher* fetcher = nullptr;
};

RecordedRun::RecordedRun(collect::TextSettings& settings, collect::StopRequest& stop,
                         RunSetup setup)
    : settings_(settings), stop_(stop), setup_(std::move(setup)) {}

RecordedRun::~RecordedRun() = default;

// The typed save folder, or the engine's default when none is given.
std::string RecordedRun::SaveFolder() {
    return collect::SaveDirectory(settings_.SaveDirectory(), setup_.engine.defaultSaveFolder);
}

// Before any check, a folder already locked by this run, compared as the same file system entry,
// succeeds at once. An error from equivalent counts as "not the same". The remaining checks run in
// order: create if asked, it must be a directory, writable and searchable, and then lockable. A
// lock held elsewhere is reported as Busy, naming the process when known; any other failure is
// reported as Refused.
Status RecordedRun::claimFolder(const std::string& folder, bool create, const char* what) {
    const std::string name = platform::utf8FromLocal(folder);
    std::error_code ec;
    for (const auto& [held, lock] : locks_) {
        if (std::filesystem::equivalent(platform::fsPath(held), platform::fsPath(folder), ec)) {
            return {};
        }
    }
    // A failed create counts only when no directory stands there afterwards.
    if (create && !collect::CreateFolderChain(folder) && !platform::isDirectory(folder)) {
        return Error{ErrorKind::Refused, std::string("cannot create the ") + what + " " + name +
                                             ": " + std::strerror(errno)};
    }
    if (!platform::isDirectory(folder)) {
        return Error{ErrorKind::Refused,
                     std::string("the ") + what + " " + name +
                         (platform::fileExists(folder) ? " is not a folder" : " does not exist")};
    }
    if (::access(platform::fsPath(folder).c_str(), W_OK | X_OK) != 0) {
        return Error{ErrorKind::Refused, std::string("cannot write into the ") + what + " " + name +
                                             ": " + std::strerror(errno)};
    }
    platform::FolderLock::Refusal refusal;
    std::optional<platform::FolderLock> lock = platform::FolderLock::TryTake(folder, &refusal);
    if (!lock) {
        if (!refusal.held) {
            return Error{ErrorKind::Refused, std::string("cannot lock the ") + what + " " + name +
                                                 ": " + refusal.reason};
        }
        return Error{ErrorKind::Busy,
                     name + " is being written by another run" +
                         (refusal.holder != 0 ? " (process " + std::to_string(refusal.holder) + ")"
                                              : std::string()) +
                         "; one run at a time may write a folder"};
    }
    // The lock is kept in locks_, so later claims of the same folder find it.
    locks_.emplace_back(folder, std::move(*lock));
    return {};
}

Status RecordedRun::checkSettings() {
    // The texts are read as the window reads what is typed (so "全部" or an empty box stay
    // what they were in the run), but no reading may come out negative or out of order.
    auto refuse = [&](collect::Setting setting, const std::string& problem) {
        return Error{ErrorKind::Refused, std::string(collect::SettingRowFor(setting).flag) + " (" +
                                             platform::utf8FromLocal(settings_.Text(setting)) +
                                             ") " + problem};
    };
    if (settings_.PageLimit() < 0) {
        return refuse(collect::Setting::PageLimit, "must not be negative");
    }
    if (settings_.CommentsPerFile() < 0) {
        return refuse(collect::Setting::PerFile, "must not be negative");
    }
    const double delay = settings_.PageDelaySeconds();
    // The negated comparison also refuses a NaN, which would pass a plain delay < 0 test.
    if (!(delay >= 0) || delay > collect::kLongestDelaySeconds) {
        return refuse(collect::Setting::PageDelay, "is no pause the run can wait");
    }
    const collect::LengthRange range = settings_.CommentLength();
    if (range.min < 0) {
        return refuse(collect::Setting::MinLength, "must not be negative");
    }
    if (range.max < 0) {
        return refuse(collect::Setting::MaxLength, "must not be negative");
    }
    if (range.min > range.max) {
        return Error{ErrorKind::Refused, "--min (" + std::to_string(range.min) +
                                             ") is above --max (" + std::to_string(range.max) +
                                             ")"};
    }
    return {};
}

Status RecordedRun::Open(ArchiveUse use) {
    const std::string folder = SaveFolder();
    // A resumed run's save folder is known only once the archive has been read, so Resume claims
    // that folder itself.
    if (use != ArchiveUse::Resume) {
        if (Status claimed = claimFolder(folder, true, "save folder"); !claimed) {
            return claimed;
        }
    }
    if (use == ArchiveUse::None) {
        return {};
    }
    // The archive lies in the save folder unless a separate archive file is given.
    archivePath_ = setup_.archiveFile.empty() ? Archive::PathIn(folder) : setup_.archiveFile;
    const std::string name = platform::utf8FromLocal(archivePath_);
    if (platform::isDirectory(archivePath_)) {
        return Error{ErrorKind::Refused, name + " is a folder, not an archive"};
    }
    if (use == ArchiveUse::Resume && !platform::fileExists(archivePath_)) {
        return Error{ErrorKind::Refused, "nothing to resume: there is no archive " + name};
    }
    // The archive's folder is locked too: it may lie elsewhere (--archive), and a resumed run
    // learns its save folder only from the archive.
    const std::filesystem::path archiveFolder =
        std::filesystem::absolute(platform::fsPath(archivePath_)).parent_path();
    if (Status claimed = claimFolder(platform::localPath(archiveFolder), false, "archive's folder");
        !claimed) {
        return claimed;
    }
    Result<Archive> opened = Archive::Open(archivePath_);
    if (!opened) {
        return opened.error();
    }
    archive_.emplace(std::move(*opened));
    // An error here is kept and not returned: it matters only if Resume is asked for, so a fresh
    // run can still open the archive.
    Result<std::optional<ResumedRun>> unfinished = PrepareResume(*archive_);
    if (unfinished) {
        unfinished_ = std::move(*unfinished);
    } else {
        unfinishedError_ = unfinished.error();
    }
    return {};
}

// Does nothing without an archive. The index is caught up first, then the run is recorded with its
// kept settings and provenance.
Status RecordedRun::Begin() {
    if (!archive_) {
        return {};
    }
    const std::string folder = SaveFolder();
    if (Status indexed = archive_->CatchUpIndex(); !indexed) {
        return indexed;
    }
    RunSettings kept =
        KeptRunSettings(settings_, folder, setup_.engine.utf8Output, setup_.engine.commentHost);
    kept.update = setup_.update;
    // A recheck is kept only for an update run.
    kept.recheck = setup_.update && setup_.recheck;
    Result<RunId> begun =
        setup_.engine.list != nullptr
            ? archive_->BeginRun(*setup_.engine.list, RunSettingsJson(kept), folder, Provenance())
            : archive_->BeginRun(settings_.AddressList(), RunSettingsJson(kept), folder,
                                 Provenance());
    if (!begun) {
        return begun.error();
    }
    run_ = *begun;
    return {};
}

RunProvenance RecordedRun::Provenance() const {
    RunProvenance p = setup_.provenance;
    p.version = TIDEWELL_VERSION;
    p.revision = TIDEWELL_SOURCE_REVISION;
    char host[256] = {};
    // host starts all zero and at most sizeof host - 1 bytes are written, so a terminating zero is
    // always left.
    if (::gethostname(host, sizeof host - 1) == 0) {
        p.host = host;
    }
    p.jobs = setup_.jobs;
    p.maxRate = setup_.maxRate;
    return p;
}

// Settings given anew on this command line keep their new values; every other recorded text
// replaces the current one. The recorded comment host is always taken.
void RecordedRun::applyRecordedSettings(const RunSettings& kept,
                                        const std::set<collect::Setting>& anew) {
    for (const auto& [setting, text] : kept.texts) {
        if (anew.count(setting) == 0) {
            settings_.Set(setting, text);
        }
    }
    setup_.engine.commentHost = kept.commentHost;
}

// The order of steps matters: reported errors come first, then the encoding and recorded settings,
// then the checks, the folder lock, the index catch-up, and MarkResumed. unfinished_ is cleared at
// the end, so a second Resume reports nothing to resume.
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
    // The files written so far are in the run's encoding: the rest must be too.
    setup_.engine.utf8Output = last.settings.utf8Output;
    if (which == ResumedSettings::Recorded) {
        // Read before the recorded settings are applied, so it is the folder currently in the
        // settings.
        const std::string given = SaveFolder();
        applyRecordedSettings(last.settings, givenAnew);
        runList_ = std::move(last.list);
        setup_.engine.list = runList_.get();
        setup_.update = last.settings.update;
        setup_.recheck = last.settings.recheck;
        // Without a new save folder, the run goes on in the one it recorded.
        if (givenAnew.count(collect::Setting::SaveDirectory) == 0) {
            settings_.Set(collect::Setting::SaveDirectory, last.run.saveFolder);
        } else if (given != last.run.saveFolder) {
            // The folder has moved: the run goes on in the one given, which must be the one
            // that holds the archive, and its files are looked for there.
            std::error_code ec;
            const std::filesystem::path archiveFolder =
                std::filesystem::absolute(platform::fsPath(archivePath_)).parent_path();
            if (!std::filesystem::equivalent(archiveFolder, platform::fsPath(given), ec)) {
                return Error{ErrorKind::Refused, "the save folder " +
                                                     platform::utf8FromLocal(given) +
                                                     " does not hold the run's archive " +
                                                     platform::utf8FromLocal(archivePath_)};
            }
            settings_.Set(collect::Setting::SaveDirectory, given);
            RebaseFiles(last, last.run.saveFolder, given);
        }
    }
    if (Status checked = checkSettings(); !checked) {
        return checked;
    }
    if (Status claimed = claimFolder(SaveFolder(), false, "save folder"); !claimed) {
        return claimed;
    }
    if (Status indexed = archive_->CatchUpIndex(); !indexed) {
        return indexed;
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
    Result<Archive> opened = Archive::OpenReadOnly(archivePath_);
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
        // An encoding given explicitly overrides the one the run recorded.
        if (!setup_.encodingGiven) {
            setup_.engine.utf8Output = kept->utf8Output;
        }
    } else {
        notice_ = "the options of run " + std::to_string(chosen->id) +
                  " cannot be read; the design's defaults stand in for them";
    }
    Result<std::unique_ptr<collect::ListSource>> list = archive_->RunList(chosen->id);
    if (!list) {
        return list.error();
    }
    runList_ = std::move(*list);
    setup_.engine.list = runList_.get();
    if (Status checked = checkSettings(); !checked) {
        return checked;
    }
    // Created if needed, because the replay writes its output files into the save folder.
    if (Status claimed = claimFolder(SaveFolder(), true, "save folder"); !claimed) {
        return claimed;
    }
    run_ = chosen->id;
    replay_ = true;
    // Offline nothing is worth waiting for: a retry is answered from the archive or not at all.
    setup_.engine.wait = [](std::chrono::milliseconds) { return true; };
    return {};
}

collect::RunResult RecordedRun::Run(collect::RunObserver& observer, bool preview) {
    // A preview never records, even with an archive open.
    const bool recording = Recording() && !preview;
    if (!preview && !replay_) {
        platform::removeStaleTemporaries(SaveFolder());
    }
    // A preview ends at its first page, and a replay reads no network: one worker is enough.
    const int jobs = preview || replay_ ? 1 : std::max(1, setup_.jobs);
    if (setup_.maxRate > 0 && !replay_) {
        rate_ = std::make_unique<collect::RequestRate>(setup_.maxRate, stop_);
    }
    fetchAhead_.reset();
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
                // A run that cannot record stops: what it went on to fetch and write would be
                // unknown to the archive, and a resumption would take it for somebody else's.
                worker->recorder =
                    std::make_unique<RecordingFetcher>(*archive_, run_, *worker->fetcher, &stop_);
                worker->fetcher = worker->recorder.get();
            }
        }
        workers_.push_back(std::move(worker));
    }
    // An update reads a known thread only until it reaches what it knows: pages fetched ahead
    // would be requests the update exists to save.
    const bool updateOnly = setup_.update && !setup_.recheck;
    // The held test reads w->replayer when it is called, not now. At this point the replayer is
    // still null; it is set in the loop below when recording.
    if (jobs > 1 && !replay_ && !updateOnly) {
        // Every reply is recorded on the connection it came by, fetched ahead or not, before the
        // engine may use it; the replay finds a page fetched ahead by its address.
        std::vector<collect::FetchAhead::Seat> seats;
        for (const auto& worker : workers_) {
            std::function<bool(const collect::PageRequest&)> held;
            if (recording) {
                held = [w = worker.get()](const collect::PageRequest& request) {
                    return w->replayer && w->replayer->Holds(request);
                };
            }
            seats.push_back({worker->fetcher, std::move(held)});
        }
        fetchAhead_ = std::make_unique<collect::FetchAhead>(std::move(seats), settings_, stop_);
        for (size_t i = 0; i < workers_.size(); ++i) {
            // Each worker now fetches through its own seat on the shared FetchAhead, and the
            // watcher follows that worker's progress.
            workers_[i]->fetcher = &fetchAhead_->Fetcher(i);
            workers_[i]->observers.Add(fetchAhead_->Watcher(i));
        }
    }
    // A replaying fetcher goes on top of each chain so the run's recorded replies answer first.
    // RunRecorder is added as an observer to record the worker's results.
    if (recording) {
        for (const auto& worker : workers_) {
            worker->replayer =
                std::make_unique<ReplayingFetcher>(*archive_, run_, *worker->fetcher);
            worker->runRecorder = std::make_unique<RunRecorder>(*archive_, run_, &stop_);
            worker->fetcher = worker->replayer.get();
            worker->observers.Add(*worker->runRecorder);
        }
    }

    history_.reset();
    setup_.engine.history = nullptr;
    // An update that records reads its known threads from the archive through ArchiveHistory.
    // Otherwise history is cleared so no earlier run's history lingers.
    if (recording && setup_.update && !preview) {
        history_ = std::make_unique<ArchiveHistory>(*archive_, run_);
        setup_.engine.history = history_.get();
        setup_.engine.recheck = setup_.recheck;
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
    collect::RunResult result =
        collect::RunSharedList(settings_, seams, observer, stop_, setup_.engine);
    // The shared fetcher is released once the shared run returns.
    fetchAhead_.reset();
    return result;
}

std::optional<Error> RecordedRun::End(const collect::RunResult& result, bool stoppedBySignal) {
    // Nothing is ended for a preview or a run without an archive.
    if (!Recording() || result.preview) {
        return std::nullopt;
    }
    // The first problem found is returned, checked in this order: fetch recorders, then run
    // recorders, then history. EndRun is then never called, so the run stays unfinished in the
    // archive.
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
    if (history_ && history_->Problem()) {
        return history_->Problem();
    }
    if (Status ended = archive_->EndRun(run_, RunEndingOf(result, stoppedBySignal)); !ended) {
        return ended.error();
    }
    return std::nullopt;
}

Result<std::string> RecordedRun::ArchivedList() {
    if (!archive_) {
        return Error{ErrorKind::Refused, "no archive is open"};
    }
    Result<std::vector<std::string>> addresses = archive_->KnownAddresses();
    if (!addresses) {
        return addresses.error();
    }
    std::string list;
    for (const std::string& address : *addresses) {
        if (!list.empty()) {
            // Addresses are joined with CRLF, with no separator after the last one.
            list += "\r\n";
        }
        list += address;
    }
    return list;
}

std::optional<Millis> RecordedRun::LastSweep(const std::string& address) {
    if (!archive_) {
        return std::nullopt;
    }
    Result<std::optional<collect::ThreadKey>> key = archive_->ThreadOfAddress(address);
    // No archive, a failed lookup and an unknown address or thread all give no time.
    if (!key || !*key) {
        return std::nullopt;
    }
    Result<std::optional<IndexedThread>> thread = archive_->Thread(**key);
    if (!thread || !*thread) {
        return std::nullopt;
    }
    return (*thread)->sweptAt;
}

Status RecordedRun::CatchUpIndex(const IndexProgress& progress) {
    if (!archive_) {
        return {};
    }
    return archive_->CatchUpIndex(progress);
}

// Only replay workers have a missing-reply fetcher; their lists are joined in worker order.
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

// Returns the first replay error found, in worker order.
std::optional<Error> RecordedRun::ReplayError() const {
    for (const auto& worker : workers_) {
        if (worker->replayer && worker->replayer->ReplayError()) {
            return worker->replayer->ReplayError();
        }
    }
    return std::nullopt;
}

}  // namespace tidewell::archive

#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_history.h"
#include "archive/replaying_fetcher.h"
#include "archive/run_recorder.h"
#include "collect/collection_engine.h"
#include "collect/fetch_ahead.h"
#include "collect/rate_limit.h"
#include "collect/run_observer.h"
#include "collect/stop_request.h"
#include "collect/text_settings.h"
#include "platform/folder_lock.h"

namespace tidewell::archive {

// How a front-end wants its run: every front-end fills one in and hands it to a RecordedRun.
struct RunSetup {
    // The archive file (local text); empty for the one in the save folder.
    std::string archiveFile;
    // Threads (list addresses) collected at once, each with its own connection.
    int jobs = 1;
    // At most this many requests a second over all threads; 0 for no limit.
    double maxRate = 0;
    // Comment host, output encoding, default save folder and wait hook of the engine.
    collect::EngineOptions engine;
    // A replay writes in the encoding given here, not in the run's own.
    bool encodingGiven = false;
    // An update: a thread the archive knows is read only until its pages reach comments seen
    // before (with recheck, to its end), and its files are written from every comment known.
    bool update = false;
    bool recheck = false;
    // Where the run comes from, recorded with it: the front-end names itself, the list file
    // and the shard; the version, revision, host, jobs and rate are filled in as it begins.
    RunProvenance provenance;
};

// What a run does with the archive.
enum class ArchiveUse {
    // A new run recorded into the archive (created when missing).
    Record,
    // The last unfinished run of an existing archive goes on.
    Resume,
    // Nothing is recorded; the run only writes its files.
    None,
};

// Which settings a resumed run takes from the archive.
enum class ResumedSettings {
    // The run's own: the list, the save folder and every kept setting (the command line).
    Recorded,
    // The ones in force now; the list is the same (the window asks only then).
    Current,
};

// The life of one run, in one place for every front-end: it opens or creates the archive of
// the save folder (or the one named), decides between a new run, the resumption of the last
// unfinished one and a refusal, builds each worker's fetchers (live, rate-limited, shared with
// the other workers' to fetch ahead, recording, replaying), runs the engine (one, or one a
// worker over a shared list) with the front-end's observer, and records how the run ended.
//
// A collection: Open, then Begin or Resume, then Run, then End; one that records nothing:
// Open(ArchiveUse::None), Run, End. A preview writes nothing: just Run. A replay of a recorded run
// without the network (rendering its files again): OpenForReplay, then Run.
class RecordedRun {
  public:
    RecordedRun(collect::TextSettings& settings, collect::StopRequest& stop, RunSetup setup);
    ~RecordedRun();
    RecordedRun(const RecordedRun&) = delete;
    RecordedRun& operator=(const RecordedRun&) = delete;

    // Makes the run the one writer of its save folder and its archive before anything is
    // written: creates the save folder, checks that it is a folder the run may write, takes
    // both folders' locks (a second writer is refused, naming the process that writes), and
    // opens or creates the archive. Refused with a one-line error: a folder another run
    // writes, one that cannot be written, an archive that is a folder, damaged, another
    // program's or newer. For ArchiveUse::Resume the archive must exist; the save folder is
    // taken, checked and locked by Resume.
    Status Open(ArchiveUse use);
    // The last unfinished run of the opened archive, if any, ready to go on (its list is read
    // from the archive: compare it with collect::SameListText).
    const std::optional<ResumedRun>& Unfinished() const { return unfinished_; }
    // A new run in the opened archive, with the settings in force now.
    Status Begin();
    // Takes over the last unfinished run, always in the run's own encoding (its files are
    // half written); with ResumedSettings::Recorded its list, save folder, comment host and
    // kept settings replace the ones in force, except for the
    // settings given anew. A save folder given anew is where the run goes on (its files as
    // recorded are looked for there); it must hold the archive. Refused when every run of the
    // archive has ended.
    Status Resume(ResumedSettings which, const std::set<collect::Setting>& givenAnew = {});

    // Opens the archive read-only in spirit for a replay: run (or, when none is named, the
    // newest run) is replayed from its replies with its kept settings, which the settings
    // given anew override; the address list is the run's, the save folder the one in force.
    // A run that needs a reply the archive lacks ends that thread there (MissingReplies).
    Status OpenForReplay(std::optional<RunId> run, const std::set<collect::Setting>& givenAnew);

    // Runs the collection (or the preview) over the workers; observer hears the run as one
    // engine reports it (with several jobs, from several workers at once).
    collect::RunResult Run(collect::RunObserver& observer, bool preview = false);

    // Records how the run ended. The recording's first problem (a full disk, a failed write),
    // if any, as a one-line error.
    std::optional<Error> End(const collect::RunResult& result, bool stoppedBySignal);

    // Every address the opened archive holds, in the order first collected, as a list (CR LF
    // between members): what an update without a list of its own goes through.
    Result<std::string> ArchivedList();
    // When a complete sweep last read the thread the address was collected as, if ever.
    std::optional<Millis> LastSweep(const std::string& address);
    // The next Begin starts an update (or a plain run); a watch begins one run a poll.
    void SetUpdate(bool update, bool recheck) {
        setup_.update = update;
        setup_.recheck = recheck;
    }
    // Brings the opened archive's comment index up to date (an older archive's first run).
    Status CatchUpIndex(const IndexProgress& progress = {});

    // A line for the user before a replay (UTF-8): its kept settings could not be read; empty
    // when there is nothing to say.
    const std::string& Notice() const { return notice_; }
    bool Recording() const { return run_ != 0 && !replay_; }
    RunId Id() const { return run_; }
    // Where the run comes from, as a new run records it.
    RunProvenance Provenance() const;
    // The archive file (local text), once opened.
    const std::string& ArchivePath() const { return archivePath_; }
    // The save folder the run writes into (local text), as worked out from the settings.
    std::string SaveFolder();
    // A replay: the first missing reply of each position, and a damaged stored reply.
    std::vector<MissingReplyFetcher::Missing> MissingReplies() const;
    std::optional<Error> ReplayError() const;

  private:
    struct Worker;
    void applyRecordedSettings(const RunSettings& kept, const std::set<collect::Setting>& anew);
    // The settings read back from the archive, with those given anew, make sense together.
    Status checkSettings();
    // Creates (when asked), checks and locks a folder the run writes into.
    Status claimFolder(const std::string& folder, bool create, const char* what);

    collect::TextSettings& settings_;
    collect::StopRequest& stop_;
    RunSetup setup_;
    // The folders this run writes, each locked; released after the archive has closed.
    std::vector<std::pair<std::string, platform::FolderLock>> locks_;
    std::optional<Archive> archive_;
    // A resumed or replayed run's own list, read from the archive as the run goes.
    std::unique_ptr<collect::ListSource> runList_;
    std::string archivePath_;
    std::optional<ResumedRun> unfinished_;
    std::optional<Error> unfinishedError_;
    RunId run_ = 0;
    bool replay_ = false;
    std::string notice_;
    std::unique_ptr<collect::RequestRate> rate_;
    std::unique_ptr<ArchiveHistory> history_;
    std::vector<std::unique_ptr<Worker>> workers_;
    // The workers' connections shared, with several jobs; gone before the workers.
    std::unique_ptr<collect::FetchAhead> fetchAhead_;
};

}  // namespace tidewell::archive

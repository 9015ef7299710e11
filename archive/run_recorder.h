#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/run_settings.h"
#include "collect/collection_engine.h"
#include "collect/list_source.h"
#include "collect/run_observer.h"
#include "collect/stop_request.h"

namespace tidewell::archive {

// Keeps the archive's record of a run in step with the engine: an address is entered before
// any of its pages is fetched, a thread's files are entered before their first byte is
// written, and how each address ended after it did. The first write that fails ends the
// recording: the run is asked to stop (when a stop request is given), no file is written any
// more that the archive could not enter, and the error is kept. A thread whose files could not
// all be written is recorded as stopped, so that a resumption writes them again, and the
// entries of its files that did not come to be go. Recorders of several workers may write one
// archive at once.
class RunRecorder : public collect::RunObserver {
  public:
    RunRecorder(Archive& archive, RunId run, collect::StopRequest* stopOnFailure = nullptr);

    void AddressStarted(int position, int count, const std::string& address) override;
    bool FilesPlanned(const collect::AddressResult& result,
                      const std::vector<collect::WrittenFile>& files) override;
    void Failed(const collect::Failure& failure) override;
    void AddressEnded(const collect::AddressResult& result) override;

    const std::optional<Error>& RecordingError() const { return error_; }

  private:
    void keep(Status status);

    Archive& archive_;
    RunId run_;
    collect::StopRequest* stopOnFailure_;
    std::optional<Error> error_;
    // The files of each position that could not be written.
    std::map<int, std::vector<std::string>> unwritten_;
};

// What a resumed run takes over from the archive.
struct ResumedRun {
    // Its address list reads empty: list reads it from the archive as the run goes.
    RunRecord run;
    std::unique_ptr<collect::ListSource> list;
    RunSettings settings;
    // Positions whose threads ended (collected or failed) and the files they wrote.
    collect::PositionSet finishedPositions;
    std::vector<std::string> finishedFiles;
    // Every file the run wrote.
    std::set<std::string> ownFiles;
};

// The run goes on in another folder (the save folder was moved): its files as recorded in
// `from` are those of the same names in `to`. Both folders end in "/".
void RebaseFiles(ResumedRun& resumed, const std::string& from, const std::string& to);

// Hands the finished threads and the run's own files over to the engine that goes on.
void TakeOver(ResumedRun& resumed, collect::EngineOptions& options);

// The last unfinished run of the archive, ready to go on; nullopt when there is none.
Result<std::optional<ResumedRun>> PrepareResume(Archive& archive);

// How a finished run ended, from what the engine reports.
RunEnding RunEndingOf(const collect::RunResult& result, bool stoppedBySignal);

}  // namespace tidewell::archive

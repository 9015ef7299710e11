#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/run_settings.h"
#include "collect/collection_engine.h"
#include "collect/run_observer.h"

namespace tidewell::archive {

// Keeps the archive's record of a run in step with the engine: an address is entered before
// any of its pages is fetched, a thread's files are entered before their first byte is
// written, and how each address ended after it did. The first write that fails ends the
// recording; the run goes on and the error is kept. Recorders of several workers may write one
// archive at once.
class RunRecorder : public collect::RunObserver {
  public:
    RunRecorder(Archive& archive, RunId run);

    void AddressStarted(int position, int count, const std::string& address) override;
    void FilesPlanned(const collect::AddressResult& result,
                      const std::vector<collect::WrittenFile>& files) override;
    void AddressEnded(const collect::AddressResult& result) override;

    const std::optional<Error>& RecordingError() const { return error_; }

  private:
    void keep(Status status);

    Archive& archive_;
    RunId run_;
    std::optional<Error> error_;
};

// What a resumed run takes over from the archive.
struct ResumedRun {
    RunRecord run;
    RunSettings settings;
    // Positions whose threads ended (collected or failed) and the files they wrote.
    std::set<int> finishedPositions;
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

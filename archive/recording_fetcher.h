#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "archive/archive.h"
#include "archive/position_fetcher.h"

namespace tidewell::archive {

// Fetches live and commits every reply to the archive before handing it on, so that the run
// never uses a reply the archive lacks. A fetch ended by a stop is not recorded: a resumed run
// fetches that page again. When a recording fails (a full disk), the fetcher goes on fetching
// live, records nothing more and keeps the error for the run to report. Fetchers of several
// threads that record into one archive share a guard, held only while the archive is written.
class RecordingFetcher : public PositionFetcher {
  public:
    RecordingFetcher(Archive& archive, RunId run, collect::PageFetcher& live,
                     std::mutex* guard = nullptr);

    void SetPosition(int listPosition) override { position_ = listPosition; }
    collect::PageReply Fetch(const std::string& address) override;

    // The failure that ended the recording, if any.
    const std::optional<Error>& RecordingError() const { return error_; }

  private:
    Archive& archive_;
    RunId run_;
    collect::PageFetcher& live_;
    std::mutex* guard_;
    int position_ = 0;
    std::optional<Error> error_;
};

}  // namespace tidewell::archive

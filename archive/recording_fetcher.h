#pragma once

#include <optional>

#include "archive/archive.h"
#include "collect/page_fetcher.h"
#include "collect/stop_request.h"

namespace tidewell::archive {

// Fetches live and commits every reply to the archive, under the list position of its request,
// before handing it on, so that the run never uses a reply the archive lacks. A fetch ended by
// a stop is not recorded: a resumed run fetches that page again. When a recording fails (a full
// disk), the fetcher goes on fetching live, records nothing more, asks the run to stop (when a
// stop request is given) and keeps the error for the run to report. Fetchers of several
// workers may record into one archive at once.
class RecordingFetcher : public collect::PageFetcher {
  public:
    RecordingFetcher(Archive& archive, RunId run, collect::PageFetcher& live,
                     collect::StopRequest* stopOnFailure = nullptr);

    collect::PageReply Fetch(const collect::PageRequest& request) override;

    // The failure that ended the recording, if any.
    const std::optional<Error>& RecordingError() const { return error_; }

  private:
    Archive& archive_;
    RunId run_;
    collect::PageFetcher& live_;
    collect::StopRequest* stopOnFailure_;
    std::optional<Error> error_;
};

}  // namespace tidewell::archive

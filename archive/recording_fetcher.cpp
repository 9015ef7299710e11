/*
 * Wraps a live fetcher so that each reply it returns is first stored in the archive under the run
 * and the request's list position; the first storage failure is kept and ends recording.
 */
#include "archive/recording_fetcher.h"

namespace tidewell::archive {

RecordingFetcher::RecordingFetcher(Archive& archive, RunId run, collect::PageFetcher& live,
                                   collect::StopRequest* stopOnFailure)
    : archive_(archive), run_(run), live_(live), stopOnFailure_(stopOnFailure) {}

collect::PageReply RecordingFetcher::Fetch(const collect::PageRequest& request) {
    collect::PageReply reply = live_.Fetch(request);
    // A stopped fetch is handed back unrecorded, and after the first failure every later reply
    // bypasses the archive.
    if (reply.stopped || error_) {
        return reply;
    }
    // Compressed before the archive is entered, so that workers sharing it compress at once.
    const PreparedBody body = PrepareBody(reply.body);
    if (Result<int> recorded =
            archive_.RecordReply(run_, request.position, request.address, reply, body);
        !recorded) {
        error_ = recorded.error();
        if (stopOnFailure_ != nullptr) {
            stopOnFailure_->Request();
        }
    }
    return reply;
}

}  // namespace tidewell::archive

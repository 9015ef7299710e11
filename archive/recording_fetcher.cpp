#include "archive/recording_fetcher.h"

namespace tidewell::archive {

RecordingFetcher::RecordingFetcher(Archive& archive, RunId run, collect::PageFetcher& live,
                                   std::mutex* guard)
    : archive_(archive), run_(run), live_(live), guard_(guard) {}

collect::PageReply RecordingFetcher::Fetch(const std::string& address) {
    collect::PageReply reply = live_.Fetch(address);
    if (reply.stopped || error_) {
        return reply;
    }
    // Compressed before the guard is taken, so that threads sharing the archive compress at once.
    const PreparedBody body = PrepareBody(reply.body);
    std::unique_lock<std::mutex> lock;
    if (guard_ != nullptr) {
        lock = std::unique_lock(*guard_);
    }
    if (Result<int> recorded = archive_.RecordReply(run_, position_, address, reply, body);
        !recorded) {
        error_ = recorded.error();
    }
    return reply;
}

}  // namespace tidewell::archive

#include "archive/recording_fetcher.h"

namespace tidewell::archive {

RecordingFetcher::RecordingFetcher(Archive& archive, RunId run, collect::PageFetcher& live)
    : archive_(archive), run_(run), live_(live) {}

collect::PageReply RecordingFetcher::Fetch(const std::string& address) {
    collect::PageReply reply = live_.Fetch(address);
    if (reply.stopped || error_) {
        return reply;
    }
    if (Result<int> recorded = archive_.RecordReply(run_, position_, address, reply); !recorded) {
        error_ = recorded.error();
    }
    return reply;
}

}  // namespace tidewell::archive

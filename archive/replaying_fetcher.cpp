#include "archive/replaying_fetcher.h"

#include <utility>

namespace tidewell::archive {

ReplayingFetcher::ReplayingFetcher(Archive& archive, RunId run, collect::PageFetcher& next)
    : archive_(archive), run_(run), next_(next) {}

void ReplayingFetcher::startPosition(int position) {
    position_ = position;
    lastWasReplayed_ = false;
    replayed_ = 0;
    cursor_.reset();
    Result<ReplyCursor> cursor = archive_.Replies(run_, position);
    if (cursor) {
        cursor_.emplace(std::move(*cursor));
    } else if (!error_) {
        error_ = cursor.error();
    }
}

collect::PageReply ReplayingFetcher::Fetch(const collect::PageRequest& request) {
    if (request.position != position_) {
        startPosition(request.position);
    }
    if (cursor_) {
        Result<std::optional<StoredReply>> stored = cursor_->Next();
        if (stored && stored->has_value() && (*stored)->address == request.address) {
            lastWasReplayed_ = true;
            ++replayed_;
            collect::PageReply reply = std::move((*stored)->reply);
            reply.replayed = true;
            return reply;
        }
        if (!stored && !error_) {
            error_ = stored.error();
        }
        cursor_.reset();
    }
    lastWasReplayed_ = false;
    return next_.Fetch(request);
}

collect::PageReply MissingReplyFetcher::Fetch(const collect::PageRequest& request) {
    lastWasMissing_ = true;
    if (missing_.empty() || missing_.back().position != request.position) {
        missing_.push_back(Missing{request.position, request.address});
    }
    return collect::PageReply{};
}

}  // namespace tidewell::archive

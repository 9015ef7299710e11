#include "archive/replaying_fetcher.h"

#include <utility>

namespace tidewell::archive {

namespace {

std::unique_lock<std::mutex> hold(std::mutex* guard) {
    return guard != nullptr ? std::unique_lock(*guard) : std::unique_lock<std::mutex>();
}

}  // namespace

ReplayingFetcher::ReplayingFetcher(Archive& archive, RunId run, PositionFetcher& next,
                                   std::mutex* guard)
    : archive_(archive), run_(run), next_(next), guard_(guard) {}

void ReplayingFetcher::SetPosition(int listPosition) {
    next_.SetPosition(listPosition);
    const auto lock = hold(guard_);
    lastWasReplayed_ = false;
    replayed_ = 0;
    cursor_.reset();
    Result<ReplyCursor> cursor = archive_.Replies(run_, listPosition);
    if (cursor) {
        cursor_.emplace(std::move(*cursor));
    } else if (!error_) {
        error_ = cursor.error();
    }
}

collect::PageReply ReplayingFetcher::Fetch(const std::string& address) {
    auto lock = hold(guard_);
    if (cursor_) {
        Result<std::optional<StoredReply>> stored = cursor_->Next();
        if (stored && stored->has_value() && (*stored)->address == address) {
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
    if (lock.owns_lock()) {
        lock.unlock();
    }
    return next_.Fetch(address);
}

collect::PageReply MissingReplyFetcher::Fetch(const std::string& address) {
    lastWasMissing_ = true;
    if (missing_.empty() || missing_.back().position != position_) {
        missing_.push_back(Missing{position_, address});
    }
    return collect::PageReply{};
}

}  // namespace tidewell::archive

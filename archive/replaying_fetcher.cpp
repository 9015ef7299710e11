/*
 * Serves a run's stored replies one list position at a time: a new position opens a cursor, each
 * request scans ahead for its address while parking other addresses' replies in a shared queue,
 * and once a scan gives up, the position's remaining requests go to the next fetcher.
 * MissingReplyFetcher ends such a chain with empty replies.
 */
#include "archive/replaying_fetcher.h"

#include <utility>

namespace tidewell::archive {

ReplayingFetcher::ReplayingFetcher(Archive& archive, RunId run, collect::PageFetcher& next)
    : archive_(archive), run_(run), next_(next) {}

void ReplayingFetcher::startPosition(int position) {
    {
        std::lock_guard lock(mutex_);
        position_ = position;
        // Replies still waiting from the previous position are dropped; if the cursor cannot be
        // opened, only the first error is kept and the position goes straight to the next fetcher.
        waiting_.clear();
    }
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

collect::PageReply ReplayingFetcher::replayed(StoredReply& stored) {
    lastWasReplayed_ = true;
    ++replayed_;
    collect::PageReply reply = std::move(stored.reply);
    reply.replayed = true;
    return reply;
}

bool ReplayingFetcher::Holds(const collect::PageRequest& request) const {
    std::lock_guard lock(mutex_);
    if (request.position != position_) {
        return false;
    }
    for (const StoredReply& stored : waiting_) {
        if (stored.address == request.address) {
            return true;
        }
    }
    return false;
}

collect::PageReply ReplayingFetcher::Fetch(const collect::PageRequest& request) {
    if (request.position != position_) {
        startPosition(request.position);
    }
    {
        std::unique_lock lock(mutex_);
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            if (it->address == request.address) {
                StoredReply stored = std::move(*it);
                waiting_.erase(it);
                lock.unlock();
                return replayed(stored);
            }
        }
    }
    if (cursor_) {
        size_t bytes = 0;
        // Up to kLookAhead + 1 replies are read, and the byte limit is checked before each read,
        // so one body can take the total past kLookAheadBytes.
        for (size_t looked = 0; looked <= kLookAhead && bytes <= kLookAheadBytes; ++looked) {
            Result<std::optional<StoredReply>> stored = cursor_->Next();
            if (!stored) {
                if (!error_) {
                    error_ = stored.error();
                }
                break;
            }
            if (!stored->has_value()) {
                break;
            }
            if ((*stored)->address == request.address) {
                return replayed(**stored);
            }
            bytes += (*stored)->reply.body.size();
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(**stored));
        }
        // The cursor is dropped however the scan ended, so later requests of this position can
        // only be replayed from waiting_.
        cursor_.reset();
    }
    lastWasReplayed_ = false;
    return next_.Fetch(request);
}

collect::PageReply MissingReplyFetcher::Fetch(const collect::PageRequest& request) {
    lastWasMissing_ = true;
    // Consecutive misses at one position add one entry: misses of a and b at position 3, then c at
    // 4, give (3,a) and (4,c).
    if (missing_.empty() || missing_.back().position != request.position) {
        missing_.push_back(Missing{request.position, request.address});
    }
    return collect::PageReply{};
}

}  // namespace tidewell::archive

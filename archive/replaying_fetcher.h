#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "collect/page_fetcher.h"

namespace tidewell::archive {

// Answers the fetches of a list position from the replies the archive holds for it, in the
// order they were received: a request gets the first stored reply of its address not handed out
// yet. Replies of other addresses met on the way wait for their own request (with several jobs
// a thread's later pages may be fetched ahead, and kept, before the page the thread asked for).
// When the next replies (kLookAhead of them) hold none of the address asked for, or the position
// has no more, it hands the rest of that position over to the next fetcher (normally one that
// records the live one's replies), apart from the replies already waiting. The replay of a
// position starts with the first request for it.
//
// After a mismatch the stored replies of that position stay as they are, and the ones fetched
// anew follow them with higher sequence numbers. A later replay of the position meets the same
// mismatch and finds them, or goes live there again: it costs requests, never a wrong reply.
class ReplayingFetcher : public collect::PageFetcher {
  public:
    ReplayingFetcher(Archive& archive, RunId run, collect::PageFetcher& next);

    collect::PageReply Fetch(const collect::PageRequest& request) override;

    // A stored reply for the request waits among those met on the way (any thread may ask).
    bool Holds(const collect::PageRequest& request) const;

    // The most replies read past the ones asked for, and their most bytes together.
    static constexpr size_t kLookAhead = 64;
    static constexpr size_t kLookAheadBytes = 64u << 20;

    // The last reply came from the archive, not from the next fetcher, so the run need not
    // wait before it retries.
    bool LastWasReplayed() const { return lastWasReplayed_; }
    // Replies answered from the archive for the position in progress.
    int ReplayedCount() const { return replayed_; }
    // A damaged stored reply or a read failure; the position went on with the next fetcher.
    const std::optional<Error>& ReplayError() const { return error_; }

  private:
    void startPosition(int position);
    collect::PageReply replayed(StoredReply& stored);

    Archive& archive_;
    RunId run_;
    collect::PageFetcher& next_;
    // Guards position_ and waiting_, which Holds reads.
    mutable std::mutex mutex_;
    int position_ = 0;
    std::optional<ReplyCursor> cursor_;
    // Replies read on the way to another address, in the order they were kept.
    std::deque<StoredReply> waiting_;
    bool lastWasReplayed_ = false;
    int replayed_ = 0;
    std::optional<Error> error_;
};

// The end of the chain for a replay without the network (rendering files again): answers every
// fetch with "no reply" and notes what was missing.
class MissingReplyFetcher : public collect::PageFetcher {
  public:
    struct Missing {
        int position = 0;
        std::string address;
    };

    collect::PageReply Fetch(const collect::PageRequest& request) override;

    // The last fetch was answered here: the run should treat it as final, without retry waits.
    bool LastWasMissing() const { return lastWasMissing_; }
    // The first missing address of each position, in the order met.
    const std::vector<Missing>& MissingReplies() const { return missing_; }

  private:
    bool lastWasMissing_ = false;
    std::vector<Missing> missing_;
};

}  // namespace tidewell::archive

#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/position_fetcher.h"

namespace tidewell::archive {

// Answers the fetches of a list position from the replies the archive holds for it, in the
// order they were received, as long as each stored reply's address is the one asked for. At
// the first reply it lacks, or the first whose address differs, it hands the rest of that
// position over to the next fetcher (normally a RecordingFetcher over the live one).
//
// After a mismatch the stored replies of that position stay as they are, and the ones fetched
// anew follow them with higher sequence numbers. A later replay of the position meets the same
// mismatch and goes live there again: it costs requests, never a wrong reply.
//
// Fetchers of several threads that read one archive share a guard, held while it is read.
class ReplayingFetcher : public PositionFetcher {
  public:
    ReplayingFetcher(Archive& archive, RunId run, PositionFetcher& next,
                     std::mutex* guard = nullptr);

    // Starts the replay of the position and passes the position on to the next fetcher.
    void SetPosition(int listPosition) override;
    collect::PageReply Fetch(const std::string& address) override;

    // The last reply came from the archive, not from the next fetcher, so the run need not
    // wait before it retries.
    bool LastWasReplayed() const { return lastWasReplayed_; }
    // Replies answered from the archive since the position was set.
    int ReplayedCount() const { return replayed_; }
    // A damaged stored reply or a read failure; the position went on with the next fetcher.
    const std::optional<Error>& ReplayError() const { return error_; }

  private:
    Archive& archive_;
    RunId run_;
    PositionFetcher& next_;
    std::mutex* guard_;
    std::optional<ReplyCursor> cursor_;
    bool lastWasReplayed_ = false;
    int replayed_ = 0;
    std::optional<Error> error_;
};

// The end of the chain for a replay without the network (rendering files again): answers every
// fetch with "no reply" and notes what was missing.
class MissingReplyFetcher : public PositionFetcher {
  public:
    struct Missing {
        int position = 0;
        std::string address;
    };

    void SetPosition(int listPosition) override { position_ = listPosition; }
    collect::PageReply Fetch(const std::string& address) override;

    // The last fetch was answered here: the run should treat it as final, without retry waits.
    bool LastWasMissing() const { return lastWasMissing_; }
    // The first missing address of each position, in the order met.
    const std::vector<Missing>& MissingReplies() const { return missing_; }

  private:
    int position_ = 0;
    bool lastWasMissing_ = false;
    std::vector<Missing> missing_;
};

}  // namespace tidewell::archive

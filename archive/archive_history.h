#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "collect/thread_history.h"

namespace tidewell::archive {

// What the archive knows of the threads an update meets, through its comment index: a known
// thread's pages are served from the replies each comment was last seen in. The workers of a
// run share one.
class ArchiveHistory : public collect::ThreadHistory {
  public:
    // run: the run that updates; comments it sees itself are new to it, not known.
    ArchiveHistory(Archive& archive, RunId run);

    std::optional<collect::ThreadKey> ThreadOf(const std::string& address) override;
    bool Known(const collect::ThreadKey& key, const std::string& commentKey) override;
    std::optional<std::string> KnownPage(const collect::ThreadKey& key, int page) override;
    std::set<std::string> FilesOf(const collect::ThreadKey& key) override;

    // The first read that failed, if any (the thread it was for was not written).
    const std::optional<Error>& Problem() const { return problem_; }

  private:
    void keep(const Error& error);
    // The records of a stored reply as the engine cuts them out, from a few kept at hand.
    const std::vector<std::string>* recordsOf(std::int64_t reply);

    struct Thread {
        collect::ThreadKey key;
        std::string title;
        std::vector<IndexedComment> comments;
    };

    Archive& archive_;
    RunId run_;
    std::mutex mutex_;
    std::optional<Error> problem_;
    // The threads whose pages are being served, each read once for all its pages.
    std::list<Thread> threads_;
    std::list<std::pair<std::int64_t, std::vector<std::string>>> replies_;
};

}  // namespace tidewell::archive

#pragma once

#include <optional>
#include <set>
#include <string>

#include "collect/comment_service.h"

namespace tidewell::collect {

// What earlier runs learned of the threads a run meets, for a run that updates: a known thread
// is read only until its pages reach comments seen before, and its files are written from
// every comment known of it.
class ThreadHistory {
  public:
    virtual ~ThreadHistory() = default;

    // The thread an address was collected as before; nothing for an address never collected.
    virtual std::optional<ThreadKey> ThreadOf(const std::string& address) = 0;
    // Whether an earlier run saw the comment (its CommentKey) of the thread.
    virtual bool Known(const ThreadKey& key, const std::string& commentKey) = 0;
    // A page (from 1) of the thread as a service serving every comment known of it, newest
    // first, would give it (local text; a page without records past the end). Nothing when
    // the record could not be read: the thread's files are then not written.
    virtual std::optional<std::string> KnownPage(const ThreadKey& key, int page) = 0;
    // The files earlier runs wrote for the thread, which its new files replace.
    virtual std::set<std::string> FilesOf(const ThreadKey& key) = 0;
};

}  // namespace tidewell::collect

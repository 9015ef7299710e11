#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "collect/output_files.h"

namespace tidewell::collect {

// Lets several engines collect one list at once, each on a thread of its own with its own
// fetcher and observer. A position goes to the first engine that asks for it, and the threads
// take their file names in list order whichever finishes first, so that the files are those
// one engine alone would write.
class ListShare {
  public:
    // The writer every engine writes through (see ThreadWriter).
    ListShare(std::string saveDirectory, bool utf8Output, std::set<std::string> ownFiles = {});

    // Every engine asks for every position, in list order; true for the one that takes it.
    bool Take(int position);
    // Waits until every earlier position is done, then lends the run's writer for the thread's
    // files; the writer is the caller's until it calls Done.
    ThreadWriter& WriterFor(int position);
    // The engine that took the position is done with it (files written, or none to write).
    void Done(int position);

    // For the run's set-up, before any engine starts.
    ThreadWriter& Writer() { return writer_; }

  private:
    std::mutex mutex_;
    std::condition_variable advanced_;
    int lastTaken_ = 0;
    // Every position below this one is done.
    int firstOpen_ = 1;
    std::set<int> doneAhead_;
    ThreadWriter writer_;
};

}  // namespace tidewell::collect

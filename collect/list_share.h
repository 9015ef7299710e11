#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "collect/output_files.h"

namespace tidewell::collect {

// Lets several engines collect one list at once, each on a thread of its own with its own
// fetcher and observer. A position goes to the first engine that asks for it, and the threads'
// files get the names one engine alone would give them, whichever thread finishes first.
class ListShare {
  public:
    // The writer every engine writes through (see ThreadWriter).
    ListShare(std::string saveDirectory, bool utf8Output, std::set<std::string> ownFiles = {});

    // Every engine asks for every position, in list order; true for the one that takes it.
    bool Take(int position);
    // The thread's files will have this base name (ThreadWriter::BaseName) whatever comes:
    // its title is known.
    void Named(int position, const std::string& base);
    // Waits until no earlier position still at work can take a name the thread's files could
    // take, then lends the run's writer, one thread at a time, until Done.
    ThreadWriter& WriterFor(int position, const std::string& base);
    // The engine that took the position is done with it (files written, or none to write).
    void Done(int position);

    // For the run's set-up, before any engine starts.
    ThreadWriter& Writer() { return writer_; }

  private:
    bool mayName(int position, const std::string& base) const;

    std::mutex mutex_;
    std::condition_variable changed_;
    int lastTaken_ = 0;
    // Positions taken and not done, with their base names when known.
    std::set<int> open_;
    std::map<int, std::string> bases_;
    int writing_ = 0;
    ThreadWriter writer_;
};

}  // namespace tidewell::collect

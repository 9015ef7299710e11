#pragma once

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "collect/page_fetcher.h"
#include "collect/position_set.h"
#include "collect/run_observer.h"
#include "collect/settings_source.h"
#include "collect/stop_request.h"
#include "collect/thread_history.h"

namespace tidewell::collect {

class ListShare;
class ListSource;

struct EngineOptions {
    // Host (or host:port) of the comment service; empty for the build's host.
    std::string commentHost;
    // Write the output files in UTF-8 instead of local text.
    bool utf8Output = false;
    // The save directory when none is typed (local text).
    std::string defaultSaveFolder;
    // A resumed run: the list positions whose threads were finished before (not collected
    // again), the files those threads wrote (their names stay taken), and every file the run
    // wrote (it may write them again; other files on disk are never overwritten).
    PositionSet finishedPositions;
    std::vector<std::string> finishedFiles;
    std::set<std::string> ownFiles;
    // Waits the time unless a stop comes first (pauses after pages, waits before retries);
    // returns false when a stop ended it. Left empty, the stop request's own wait.
    std::function<bool(std::chrono::milliseconds)> wait;
    // Several engines collecting one list at once: this engine collects only the positions it
    // takes from the share and writes through the share's writer, in list order.
    ListShare* share = nullptr;
    // The list, read a member at a time; null for the AddressList setting (read once, at the
    // start).
    ListSource* list = nullptr;
    // The result lists how every address went; false: only the failures and the addresses a
    // stop left (a long list's run keeps nothing of each address that went well).
    bool keepAddresses = true;
    // An update: a thread the history knows is read without its article page, from page 1 only
    // until a page holds a comment an earlier run saw (with recheck, to its end like any
    // thread), and its files are written from every comment known of it, replacing the files
    // earlier runs wrote for it. Null: every thread is collected whole.
    ThreadHistory* history = nullptr;
    bool recheck = false;
};

// Runs a whole collection or a one-page preview over its four seams: it asks the settings
// source for each setting when it needs it, gets every page from the fetcher, tells the
// observer what happens, and ends early when the stop request is set. It knows nothing of
// windows or terminals. One engine runs one collection at a time, on the caller's thread.
class CollectionEngine {
  public:
    CollectionEngine(SettingsSource& settings, PageFetcher& fetcher, RunObserver& observer,
                     StopRequest& stop, EngineOptions options = {});

    // A full run writes every thread's files; a preview ends after the first page that keeps
    // a comment, hands it to the observer and writes nothing (it sets the stop request as it
    // ends). The stop request is not cleared here: whoever starts the run clears it first.
    RunResult Run(bool preview);

  private:
    SettingsSource& settings_;
    PageFetcher& fetcher_;
    RunObserver& observer_;
    StopRequest& stop_;
    EngineOptions options_;
};

}  // namespace tidewell::collect

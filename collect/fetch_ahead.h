#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collect/page_fetcher.h"
#include "collect/run_observer.h"
#include "collect/settings_source.h"
#include "collect/stop_request.h"

namespace tidewell::collect {

// The connections of a run of several workers, shared so that none sits idle while a thread is
// still being read: once a thread's first page has told its total, a free connection fetches
// the thread's later pages ahead of their turn, up to one page past the end the total names
// and never past the page limit. Each engine still asks for its pages one after the other, and
// gets each page fetched ahead as if it had fetched it then; a page asked for again (a retry) is
// always fetched anew.
//
// Each worker's engine fetches through Fetcher(worker) and its observer includes
// Watcher(worker). At most as many requests are under way at once as there are connections, and
// an engine's own request goes before any fetched ahead. A thread is fetched ahead only once the
// engine asks the connections themselves for its comment pages (not while earlier replies are
// replayed to it), never for a page its worker's `held` says a replay has in store, and only
// while there is no pause between pages (the pause is each thread's own). What a connection
// fetches ahead and its thread does not use is dropped when the thread ends: a connection that
// keeps replies has kept it as it came.
class FetchAhead {
  public:
    struct Seat {
        // The worker's connection (any request of the run may go out on it).
        PageFetcher* connection = nullptr;
        // Whether the worker's replay holds a reply for the request; may be empty. Asked from
        // any thread.
        std::function<bool(const PageRequest&)> held;
    };

    // The settings are read as the engines read them: the pause and the page limit at every
    // page fetched ahead.
    FetchAhead(std::vector<Seat> seats, SettingsSource& settings, const StopRequest& stop);
    // Every engine is done: the helpers end.
    ~FetchAhead();
    FetchAhead(const FetchAhead&) = delete;
    FetchAhead& operator=(const FetchAhead&) = delete;

    PageFetcher& Fetcher(size_t worker);
    RunObserver& Watcher(size_t worker);

  private:
    class Front;
    class Watch;
    struct Ahead {
        PageRequest request;
        bool done = false;
        PageReply reply;
    };
    // A thread in progress, by its list position.
    struct Thread {
        // The worker whose engine reads it.
        size_t worker = 0;
        // A comment page address the engine asked the connections for, and its page.
        std::string address;
        int addressPage = 0;
        // The comments the first page counts; -1 while unknown.
        long long total = -1;
        // The page the engine is at, and the next one that may be fetched ahead.
        int current = 0;
        int next = 0;
        std::map<int, Ahead> ahead;
    };

    PageReply fetch(size_t worker, const PageRequest& request);
    void pageReceived(int position, int page, long long total);
    void threadEnded(int position);
    void help();
    // The next page to fetch ahead, entered as under way; nullptr when there is none.
    Ahead* pick();
    // A free connection taken, or -1.
    int takeConnection();

    std::vector<Seat> seats_;
    SettingsSource& settings_;
    const StopRequest& stop_;
    // Pages fetched ahead of one thread's engine, and of all, held at once.
    const int mostLead_;
    const int mostHeld_;
    std::vector<std::unique_ptr<Front>> fronts_;
    std::vector<std::unique_ptr<Watch>> watches_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, Thread> threads_;
    std::vector<bool> busy_;
    int demands_ = 0;
    int held_ = 0;
    bool closing_ = false;
    std::vector<std::jthread> helpers_;
};

}  // namespace tidewell::collect

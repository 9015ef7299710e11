#pragma once

#include <string>

namespace tidewell::collect {

// One reply to one request, as it came off the wire.
struct PageReply {
    // An HTTP reply of any status came; false after a refused or broken connection, an
    // unknown host, a time-out or a stop during the fetch.
    bool received = false;
    // A stop ended the fetch before its reply was complete: the page counts as not received
    // (not as failed).
    bool stopped = false;
    int status = 0;
    // The body bytes exactly as received (decoded by the engine, never here).
    std::string body;
    // Seconds of the reply's Retry-After header (429, 503), -1 when it has none.
    int retryAfterSeconds = -1;
    // The reply came from a record of an earlier fetch, not from the network: a retry after
    // it needs no wait.
    bool replayed = false;
};

// One page the engine asks for: its address, and where in the run it belongs, so that a
// fetcher that keeps replies (the archive) keeps them by list position.
struct PageRequest {
    std::string address;
    // The list position (from 1, blank lines counted) of the thread the page is for.
    int position = 0;
    // The comment page (from 1); 0 for the article page.
    int page = 0;
};

// Where the engine's pages come from: the network, an archive, or a test's table.
class PageFetcher {
  public:
    virtual ~PageFetcher() = default;

    // Fetches the page with the program's default request. Ends early, with stopped set,
    // when the run is asked to stop.
    virtual PageReply Fetch(const PageRequest& request) = 0;
};

}  // namespace tidewell::collect

#pragma once

#include "collect/page_fetcher.h"
#include "collect/stop_request.h"
#include "web/http_request.h"

namespace tidewell::collect {

// Pages from the network: one request object for the whole run, the program's default fetch.
class LiveFetcher : public PageFetcher {
  public:
    // A stop ends a fetch in progress.
    explicit LiveFetcher(const StopRequest& stop);

    PageReply Fetch(const PageRequest& request) override;

  private:
    web::HttpRequest request_;
    const StopRequest& stop_;
};

}  // namespace tidewell::collect

#pragma once

#include "collect/page_fetcher.h"

namespace tidewell::archive {

// A page fetcher that keeps its replies by the list position of the address being collected.
// The engine calls SetPosition when it starts an address (list positions count from 1, blank
// lines included); a fetcher that wraps another passes the position on.
class PositionFetcher : public collect::PageFetcher {
  public:
    virtual void SetPosition(int listPosition) = 0;
};

}  // namespace tidewell::archive

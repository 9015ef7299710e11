#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "collect/run_observer.h"
#include "collect/run_progress.h"

// The one line tidewell-collect keeps on a terminal: addresses done, the pages of the threads
// being collected, comments kept, requests a second, the estimated finish and why it waits.
// It keeps no lock; its owner serialises the workers' reports.
namespace tidewell::cli {

enum class WaitKind { Pause, Retry };

class StatusLine {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    explicit StatusLine(Clock clock = std::chrono::system_clock::now);

    void RunStarted(int count);
    void Reached(int position) { progress_.Reached(position); }
    void AddressStarted(int position) { progress_.Started(position); }
    void PageReceived(const collect::PageEvent& page) { progress_.Page(page); }
    void AddressEnded(int position) { progress_.Ended(position); }
    void WaitBegan(WaitKind kind, std::chrono::milliseconds duration);
    void WaitEnded(WaitKind kind);

    // The line, at most width - 1 characters (the last column would wrap on some terminals).
    std::string Text(int width) const;

  private:
    Clock clock_;
    std::chrono::system_clock::time_point started_{};
    collect::RunProgress progress_;
    int pauses_ = 0;
    int retries_ = 0;
    std::chrono::milliseconds retryWait_{0};
};

}  // namespace tidewell::cli

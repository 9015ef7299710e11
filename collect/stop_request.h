#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tidewell::collect {

// Asks a run to stop. Any thread may set it; a signal handler may call RequestFromSignal.
class StopRequest {
  public:
    void Request();
    // Only the flag: safe inside a signal handler. Waits notice it within a slice (50 ms).
    void RequestFromSignal() { flag_.store(true); }
    void Clear() { flag_.store(false); }
    bool Requested() const { return flag_.load(); }
    const std::atomic<bool>& Flag() const { return flag_; }

    // Waits the time unless a stop comes first; true when the whole time passed.
    bool WaitFor(std::chrono::steady_clock::duration duration) const;

  private:
    std::atomic<bool> flag_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable woken_;
};

}  // namespace tidewell::collect

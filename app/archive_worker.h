#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tidewell::app {

// One worker thread that runs the jobs posted to it in order, so that a window's queries never
// run on the window's thread. A job hands its result back with QMetaObject::invokeMethod on a
// receiver that outlives the worker (the window that owns it); Qt drops a queued result whose
// receiver has gone.
class ArchiveWorker {
  public:
    ArchiveWorker();
    // Drops the jobs not started yet and waits for the one that runs.
    ~ArchiveWorker();
    ArchiveWorker(const ArchiveWorker&) = delete;
    ArchiveWorker& operator=(const ArchiveWorker&) = delete;

    void Post(std::function<void()> job);
    // Drops the jobs not started yet.
    void Clear();
    // Whether no job waits or runs.
    bool Idle();

  private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace tidewell::app

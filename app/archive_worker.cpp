/*
 * Runs posted jobs one at a time, in posting order, on a thread the constructor starts. The queue,
 * running_ and quit_ are shared with that thread under mutex_; wake_ rouses it for a new job or
 * for quit_, which ends its loop.
 */
#include "app/archive_worker.h"

#include <utility>

namespace tidewell::app {

ArchiveWorker::ArchiveWorker() : thread_([this] { loop(); }) {}

ArchiveWorker::~ArchiveWorker() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void ArchiveWorker::Post(std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ArchiveWorker::Clear() {
    const std::lock_guard lock(mutex_);
    jobs_.clear();
}

bool ArchiveWorker::Idle() {
    const std::lock_guard lock(mutex_);
    return jobs_.empty() && !running_;
}

void ArchiveWorker::loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
        if (quit_) {
            return;
        }
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        running_ = true;
        // Unlocked while the job runs, so Post, Clear and Idle never wait on it.
        lock.unlock();
        job();
        lock.lock();
        running_ = false;
    }
}

}  // namespace tidewell::app

#include "collect/list_share.h"

namespace tidewell::collect {

ListShare::ListShare(std::string saveDirectory, bool utf8Output, std::set<std::string> ownFiles)
    : writer_(std::move(saveDirectory), utf8Output, std::move(ownFiles)) {}

bool ListShare::Take(int position) {
    // Engines ask in list order, so whoever asks past the last position taken is the first.
    std::lock_guard lock(mutex_);
    if (position <= lastTaken_) {
        return false;
    }
    lastTaken_ = position;
    return true;
}

ThreadWriter& ListShare::WriterFor(int position) {
    std::unique_lock lock(mutex_);
    advanced_.wait(lock, [&] { return firstOpen_ >= position; });
    return writer_;
}

void ListShare::Done(int position) {
    {
        std::lock_guard lock(mutex_);
        doneAhead_.insert(position);
        while (doneAhead_.erase(firstOpen_) != 0) {
            ++firstOpen_;
        }
    }
    advanced_.notify_all();
}

}  // namespace tidewell::collect

#include "collect/list_share.h"

namespace tidewell::collect {

ListShare::ListShare(std::string saveDirectory, bool utf8Output, std::set<std::string> ownFiles)
    : writer_(std::move(saveDirectory), utf8Output, std::move(ownFiles)) {}

bool ListShare::Take(int position) {
    // Engines ask in list order, so whoever asks past the last position taken is the first,
    // and every earlier position has been taken by then.
    std::lock_guard lock(mutex_);
    if (position <= lastTaken_) {
        return false;
    }
    lastTaken_ = position;
    open_.insert(position);
    return true;
}

void ListShare::Named(int position, const std::string& base) {
    {
        std::lock_guard lock(mutex_);
        bases_[position] = base;
    }
    changed_.notify_all();
}

bool ListShare::mayName(int position, const std::string& base) const {
    if (writing_ != 0) {
        return false;
    }
    // Every name of a thread starts with its base, so two threads can only meet on a name when
    // one base starts the other; a thread whose base is not known yet may meet anyone.
    for (auto it = open_.begin(); it != open_.end() && *it < position; ++it) {
        const auto known = bases_.find(*it);
        if (known == bases_.end() || known->second.starts_with(base) ||
            base.starts_with(known->second)) {
            return false;
        }
    }
    return true;
}

ThreadWriter& ListShare::WriterFor(int position, const std::string& base) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return mayName(position, base); });
    writing_ = position;
    return writer_;
}

void ListShare::Done(int position) {
    {
        std::lock_guard lock(mutex_);
        open_.erase(position);
        bases_.erase(position);
        if (writing_ == position) {
            writing_ = 0;
        }
    }
    changed_.notify_all();
}

}  // namespace tidewell::collect

/*
 * Stores comments oldest first and reads them from the back, so the newest is served first. Taking
 * a comment down only flags its entry, restore clears every flag, and served_ counts the unflagged
 * entries.
 */
#include "tools/fakeportal/living_thread.h"

namespace tidewell::fakeportal {

LivingThread::LivingThread(std::uint64_t firstCount) : served_(firstCount), next_(firstCount) {
    entries_.reserve(firstCount);
    // Ordinal 0 goes last so that it is served first: a firstCount of 3 gives entries 2, 1, 0,
    // served as 0, 1, 2.
    for (std::uint64_t ordinal = firstCount; ordinal > 0; --ordinal) {
        entries_.push_back(Entry{ordinal - 1, false});
    }
}

void LivingThread::grow(std::uint64_t count) {
    entries_.reserve(entries_.size() + count);
    for (std::uint64_t i = 0; i < count; ++i) {
        entries_.push_back(Entry{next_++, false});
    }
    served_ += count;
}

bool LivingThread::remove(std::uint64_t from, std::uint64_t count) {
    // With 5 served, from 4 and count 2 reach exactly the last one and pass, while count 3 would
    // run past it.
    if (from == 0 || count == 0 || from > served_ || count > served_ - from + 1) {
        return false;
    }
    std::uint64_t position = 0;  // 1-based position of the entry at hand among those served
    std::uint64_t left = count;
    // Walks in service order, skipping comments already down, and flags count of them from the
    // from-th on.
    for (auto it = entries_.rbegin(); it != entries_.rend() && left > 0; ++it) {
        if (it->removed) {
            continue;
        }
        if (++position >= from) {
            it->removed = true;
            --left;
        }
    }
    served_ -= count;
    return true;
}

void LivingThread::restore() {
    for (Entry& entry : entries_) {
        entry.removed = false;
    }
    served_ = entries_.size();
}

std::vector<std::uint64_t> LivingThread::servedOrdinals(std::uint64_t first,
                                                        std::uint64_t count) const {
    std::vector<std::uint64_t> ordinals;
    std::uint64_t position = 0;
    for (auto it = entries_.rbegin(); it != entries_.rend() && ordinals.size() < count; ++it) {
        if (it->removed) {
            continue;
        }
        if (position++ >= first) {
            ordinals.push_back(it->ordinal);
        }
    }
    return ordinals;
}

}  // namespace tidewell::fakeportal
